/*
 * Creates a uniquely named directory under /tmp, fills it with files of a chosen mode and deletes
 * the whole tree when the object goes. Both member writers end in the free WriteFile, which works
 * on any path, as do the two readers.
 */
#include "tests/support/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orvex::test {

TempDir::TempDir(mode_t mode) {
  std::string pattern = "/tmp/orvex-test-XXXXXX";
  // mkdtemp replaces the X's in place, so the pattern must be writable and holds the real name
  // afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  if (chmod(path_.c_str(), mode) != 0) throw std::runtime_error("cannot chmod " + path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload reports failure without throwing, which matters in a destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Path(const std::string& name) const { return path_ + "/" + name; }

std::string TempDir::Write(const std::string& name, const std::string& content, mode_t mode) const {
  std::string path = Path(name);
  WriteFile(path, content, mode);
  return path;
}

std::string TempDir::WriteScript(const std::string& name, const std::string& body) const {
  return Write(name, "#!/bin/sh\n" + body, 0755);
}

void WriteFile(const std::string& path, const std::string& content, mode_t mode) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path);
  }
  // Set explicitly because the umask trims a new file's mode and an existing file keeps its old
  // one.
  if (chmod(path.c_str(), mode) != 0) throw std::runtime_error("cannot chmod " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    // A signal may interrupt a blocked read; that is not the end of the data.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

}  // namespace orvex::test
