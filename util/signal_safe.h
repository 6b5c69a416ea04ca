// Output that may run inside a signal handler or between fork and exec:
// plain write(2) on a descriptor, no stdio, no allocation, no locale.
#ifndef ORVEX_UTIL_SIGNAL_SAFE_H_
#define ORVEX_UTIL_SIGNAL_SAFE_H_

namespace orvex {

class SafeWriter {
 public:
  explicit SafeWriter(int fd) : fd_(fd) {}
  SafeWriter& Text(const char* text);
  SafeWriter& Int(long long value);

 private:
  int fd_;
};

// The C library's English description of `error`, from its static table.
const char* SafeErrorText(int error);

// Writes "`label`: description\n" to standard error, as perror() would.
void SafeWriteError(const char* label, int error);

}  // namespace orvex

#endif  // ORVEX_UTIL_SIGNAL_SAFE_H_
