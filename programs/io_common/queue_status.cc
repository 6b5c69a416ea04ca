#include "programs/io_common/queue_status.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "programs/io_common/say.h"

namespace orvex::io {
namespace {

// The most of the earlier status that is kept to put back: lpd writes one
// short line.
constexpr size_t kKept = 4096;

bool InOwnGroups(gid_t group) {
  if (group == getegid()) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  const int got = getgroups(count, groups.data());
  for (int i = 0; i < got; ++i) {
    if (groups[static_cast<size_t>(i)] == group) return true;
  }
  return false;
}

// Why nobody else may be trusted to have left the directory alone, or ""
// when that holds.
std::string DirectoryProblem(const struct stat& directory) {
  if (directory.st_uid != 0 && directory.st_uid != geteuid()) return "belongs to another user";
  if (directory.st_mode & S_IWOTH) return "is writable by every user";
  if ((directory.st_mode & S_IWGRP) && !InOwnGroups(directory.st_gid)) return "is writable by another group";
  return "";
}

}  // namespace

QueueStatus::QueueStatus(std::string path) : path_(std::move(path)) {}

int QueueStatus::File() {
  if (tried_) return file_.get();
  tried_ = true;
  if (path_.empty()) return -1;
  const size_t slash = path_.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash);
  const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  auto refuse = [&](const std::string& why) {
    Say("the queue's status is not shown in %s: %s", path_.c_str(), why.c_str());
    return -1;
  };
  if (name.empty() || name == "." || name == "..") return refuse("not a file name");
  UniqueFd folder(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat about {};
  if (!folder || fstat(folder.get(), &about) != 0) return refuse(directory + ": " + std::strerror(errno));
  if (std::string problem = DirectoryProblem(about); !problem.empty()) return refuse(directory + " " + problem);
  UniqueFd file(openat(folder.get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC,
                       0664));
  if (!file) return refuse(errno == ELOOP ? "it is a symbolic link" : std::strerror(errno));
  if (fstat(file.get(), &about) != 0 || !S_ISREG(about.st_mode)) return refuse("not a regular file");
  file_ = std::move(file);
  return file_.get();
}

void QueueStatus::Replace(const std::string& content) {
  const int fd = file_.get();
  // lpq holds a shared lock while it reads; anyone who can read the file
  // can hold one too, so the wait for it is short and the update is
  // skipped rather than the job held up.
  for (int tries = 0; flock(fd, LOCK_EX | LOCK_NB) != 0; ++tries) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || tries == 20) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (ftruncate(fd, 0) == 0) {
    size_t written = 0;
    while (written < content.size()) {
      ssize_t n = pwrite(fd, content.data() + written, content.size() - written, static_cast<off_t>(written));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      written += static_cast<size_t>(n);
    }
  }
  flock(fd, LOCK_UN);
}

void QueueStatus::Show(const std::string& line) {
  const int fd = File();
  if (fd < 0) return;
  if (!replaced_) {
    std::string earlier(kKept, '\0');
    ssize_t n;
    while ((n = pread(fd, earlier.data(), earlier.size(), 0)) < 0 && errno == EINTR) {
    }
    earlier.resize(n > 0 ? static_cast<size_t>(n) : 0);
    replaced_ = std::move(earlier);
  }
  Replace(line + "\n");
}

void QueueStatus::Restore() {
  if (!replaced_ || !file_) return;
  Replace(*replaced_);
  replaced_.reset();
}

}  // namespace orvex::io
