/*
 * Wraps C library calls on text, streams and descriptors, adding the loops and edge cases that
 * callers would otherwise repeat. The functions do not call one another, so they need no order of
 * calls. Buffers, streams and descriptors stay the caller's, and failure shows only in the result:
 * an empty text, a short count or false.
 */
#include "util/helpers.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

namespace orvex {

const char* CurrentUserName() {
  struct passwd* entry = getpwuid(geteuid());
  return entry ? entry->pw_name : "";
}

int HasText(const char* text) {
  if (!text) return 0;
  for (; *text; ++text) {
    // Without the cast, a byte above 127 could reach isspace as a negative value, which is
    // undefined.
    if (!std::isspace(static_cast<unsigned char>(*text))) return 1;
  }
  return 0;
}

void TrimRight(char* text) {
  size_t n = std::strlen(text);
  while (n > 0) {
    if (!std::isspace(static_cast<unsigned char>(text[n - 1]))) {
      text[n] = '\0';
      return;
    }
    --n;
  }
}

int ReadLine(FILE* stream, char* buffer, int size) {
  if (std::feof(stream)) return 0;
  int stored = 0;
  while (stored < size - 1) {
    int c = std::getc(stream);
    // A carriage return ends the line by itself, so "ab\r\n" gives "ab" and then an empty line,
    // which returns 0 as the end of the stream does.
    if (c == EOF || c == '\r' || c == '\n') break;
    buffer[stored++] = static_cast<char>(c);
  }
  if (size > 0) buffer[stored] = '\0';
  return stored;
}

unsigned int WriteAll(FILE* stream, const void* buffer, size_t length) {
  const char* bytes = static_cast<const char*>(buffer);
  size_t written = 0;
  // The C library drops the unwritten rest of a stream's buffer when a write
  // fails with EAGAIN, yet counts it as written; retrying through the stream
  // would lose data and report success. So once the stream has given up what
  // it holds, the bytes go straight to its descriptor.
  std::fflush(stream);
  const int fd = fileno(stream);
  while (written < length) {
    if (fd >= 0) {
      ssize_t count = write(fd, bytes + written, length - written);
      if (count > 0) {
        written += static_cast<size_t>(count);
      } else if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
        break;
      }
      continue;
    }
    // Reached when the stream has no descriptor, as a memory stream. A stale EAGAIN in errno would
    // make a failed fwrite look worth retrying.
    errno = 0;
    written += std::fwrite(bytes + written, 1, length - written, stream);
    if (written < length && errno != EAGAIN && errno != EINTR) break;
    std::clearerr(stream);
  }
  return static_cast<unsigned int>(written);
}

bool WriteAllToFd(int fd, const void* buffer, size_t length) {
  const char* data = static_cast<const char*>(buffer);
  while (length > 0) {
    ssize_t n = write(fd, data, length);
    // Unlike in WriteAll, EAGAIN ends the loop: a full non-blocking descriptor gives false,
    // perhaps after part of the data went out.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

std::string LastLineOfFile(int fd) {
  constexpr off_t kTailBytes = 4096;
  const off_t size = lseek(fd, 0, SEEK_END);
  if (size <= 0) return {};
  // A file of 5000 bytes is read from offset 904, so a longer last line loses its beginning.
  const off_t start = size > kTailBytes ? size - kTailBytes : 0;
  std::string tail(static_cast<size_t>(size - start), '\0');
  const ssize_t n = pread(fd, tail.data(), tail.size(), start);
  tail.resize(n > 0 ? static_cast<size_t>(n) : 0);
  while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r' || tail.back() == ' ')) tail.pop_back();
  const size_t cut = tail.find_last_of("\r\n");
  return cut == std::string::npos ? tail : tail.substr(cut + 1);
}

}  // namespace orvex
