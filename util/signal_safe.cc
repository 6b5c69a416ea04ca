/*
 * Numbers and error descriptions become C strings first, then go out through Text, whose returned
 * reference lets calls chain.
 */
#include "util/signal_safe.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvex {

SafeWriter& SafeWriter::Text(const char* text) {
  size_t length = std::strlen(text);
  while (length > 0) {
    // A short write resumes at the first unsent byte; an error other than EINTR silently drops the
    // rest.
    ssize_t n = write(fd_, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text += n;
    length -= static_cast<size_t>(n);
  }
  return *this;
}

SafeWriter& SafeWriter::Int(long long value) {
  char digits[24];
  char* end = digits + sizeof digits;
  char* p = end;
  *--p = '\0';
  // Negated as unsigned, since the lowest long long has no positive counterpart.
  unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                           : static_cast<unsigned long long>(value);
  // Digits fill backwards: -42 stores 2, 4, then the sign; 0 still yields one digit.
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  if (value < 0) *--p = '-';
  return Text(p);
}

const char* SafeErrorText(int error) {
  const char* text = strerrordesc_np(error);
  // The lookup gives null for an unknown error number.
  return text ? text : "Unknown error";
}

void SafeWriteError(const char* label, int error) {
  SafeWriter(2).Text(label).Text(": ").Text(SafeErrorText(error)).Text("\n");
}

}  // namespace orvex
