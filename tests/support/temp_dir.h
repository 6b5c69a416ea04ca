// A private directory under /tmp that lives as long as the object, and
// whole-file reads and writes for building fixtures in it.
#ifndef ORVEX_TESTS_SUPPORT_TEMP_DIR_H_
#define ORVEX_TESTS_SUPPORT_TEMP_DIR_H_

#include <sys/types.h>

#include <string>

namespace orvex::test {

class TempDir {
 public:
  // `mode` opens the directory up for programs that reach into it as
  // other users (spoolers, daemons); by default only its owner can.
  explicit TempDir(mode_t mode = 0700);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // `name` joined to the directory.
  std::string Path(const std::string& name) const;
  // Writes `content` to Path(name) with `mode` and returns that path.
  std::string Write(const std::string& name, const std::string& content, mode_t mode = 0644) const;
  // Writes an executable shell script of `body` and returns its path.
  std::string WriteScript(const std::string& name, const std::string& body) const;

 private:
  std::string path_;
};

// Creates or truncates `path` with exactly `content` and sets `mode`.
void WriteFile(const std::string& path, const std::string& content, mode_t mode = 0644);
// The whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// Everything readable from `fd` until end of file.
std::string ReadAll(int fd);

}  // namespace orvex::test

#endif  // ORVEX_TESTS_SUPPORT_TEMP_DIR_H_
