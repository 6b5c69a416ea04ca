/*
 * Opens and checks a credentials file, then parses it into user, password and domain.
 * OpenCredentialsFile makes its checks on the open descriptor, and ReadCredentials takes a
 * descriptor too, so a file swapped in under the path between the two steps is not what gets read;
 * path serves there only for messages.
 */
#include "programs/io_common/credentials.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvex::io {
namespace {

// Far more than any user name and password; a larger file is not one.
constexpr off_t kMaxSize = 64 * 1024;

std::string UserName(uid_t uid) {
  const passwd* entry = getpwuid(uid);
  return entry ? entry->pw_name : "uid " + std::to_string(uid);
}

std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

}  // namespace

Result<UniqueFd> OpenCredentialsFile(const std::string& path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO until a writer comes; the S_ISREG check then
  // refuses it.
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    return Status::Never("credentials file " + path + ": " +
                         (errno == ELOOP ? std::string("is a symbolic link") : std::strerror(errno)));
  }
  struct stat info;
  if (fstat(fd.get(), &info) != 0) return Status::Never("credentials file " + path + ": " + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return Status::Never("credentials file " + path + " is not a regular file");
  // Any group or other bit refuses the file: mode 0640 leaves 040 under the mask.
  if (info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
    return Status::Never("credentials file " + path + " must belong to " + UserName(geteuid()) +
                         " and be readable by no one else (chmod 600)");
  }
  if (info.st_size > kMaxSize) return Status::Never("credentials file " + path + " is too large");
  return fd;
}

Result<Credentials> ReadCredentials(int fd, const std::string& path) {
  std::string text;
  char buffer[4096];
  // pread with its own offset reads from the start wherever the descriptor's position is.
  for (off_t offset = 0;;) {
    ssize_t n = pread(fd, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Status::Never("credentials file " + path + ": " + std::strerror(errno));
    // The limit is tested again because the file may have grown since fstat.
    if (n == 0 || text.size() > kMaxSize) break;
    text.append(buffer, static_cast<size_t>(n));
    offset += n;
  }
  Credentials credentials;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // The first '=' splits the line, so "password = a=b" gives "a=b"; of repeated keys the last
    // one counts.
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string key = Trim(line.substr(0, equals));
    std::string value = Trim(line.substr(equals + 1));
    if (key == "username") credentials.user = value;
    else if (key == "password") credentials.password = value;
    else if (key == "domain") credentials.domain = value;
  }
  if (credentials.user.empty()) return Status::Never("credentials file " + path + " names no username");
  return credentials;
}

}  // namespace orvex::io
