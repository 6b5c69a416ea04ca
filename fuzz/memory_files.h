// In-memory files for the fuzz targets whose code under test reads and
// writes descriptors: the input written to one, the output read back.
#ifndef ORVEX_FUZZ_MEMORY_FILES_H_
#define ORVEX_FUZZ_MEMORY_FILES_H_

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "util/helpers.h"
#include "util/unique_fd.h"

namespace orvex::fuzz {

// A memory file holding `bytes`, read from its start; aborts when none can
// be made, for a run without its input proves nothing.
inline UniqueFd MemoryFileWith(const char* name, std::string_view bytes) {
  UniqueFd file(memfd_create(name, MFD_CLOEXEC));
  if (!file || !WriteAllToFd(file.get(), bytes.data(), bytes.size()) || lseek(file.get(), 0, SEEK_SET) != 0) {
    std::abort();
  }
  return file;
}

// An empty memory file; aborts when none can be made.
inline UniqueFd EmptyMemoryFile(const char* name) {
  UniqueFd file(memfd_create(name, MFD_CLOEXEC));
  if (!file) std::abort();
  return file;
}

// The whole of `fd` from its start, whatever its offset.
inline std::string Contents(int fd) {
  std::string contents;
  char buffer[65536];
  for (off_t at = 0;;) {
    ssize_t n = pread(fd, buffer, sizeof buffer, at);
    if (n <= 0) return contents;
    contents.append(buffer, static_cast<size_t>(n));
    at += n;
  }
}

// Whether every byte of `text` is printable ASCII or a line feed.
inline bool SevenBitClean(std::string_view text) {
  for (unsigned char c : text) {
    if (c != '\n' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

}  // namespace orvex::fuzz

#endif  // ORVEX_FUZZ_MEMORY_FILES_H_
