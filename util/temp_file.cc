/*
 * Makes temporary files in one directory, falling back to a named file when O_TMPFILE fails.
 */
#include "util/temp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace orvex {

std::string TempDirectory() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

UniqueFd MakeUnnamedTempFile(std::string_view tag) {
  const std::string dir = TempDirectory();
  // With O_TMPFILE, O_EXCL bars linking the file into the file system later.
  UniqueFd fd(open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600));
  if (fd) return fd;
  std::string name = dir + "/" + std::string(tag) + "-XXXXXX";
  // mkostemp overwrites the X's in `name`, which unlink then needs.
  fd = UniqueFd(mkostemp(name.data(), O_CLOEXEC));
  if (fd) unlink(name.c_str());
  return fd;
}

}  // namespace orvex
