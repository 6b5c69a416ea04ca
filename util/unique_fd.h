// Owned descriptors and streams: the one place the program closes them.
//
// A UniqueFd owns one descriptor (or none, -1) and closes it when it goes.
// A Stream owns one stdio stream; releasing it with fclose's result, where
// that result decides whether data reached its destination, is `Close`.
#ifndef ORVEX_UTIL_UNIQUE_FD_H_
#define ORVEX_UTIL_UNIQUE_FD_H_

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <utility>

namespace orvex {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }
  // Gives up ownership without closing.
  int Release() { return std::exchange(fd_, -1); }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct StreamCloser {
  void operator()(FILE* stream) const { std::fclose(stream); }
};
using Stream = std::unique_ptr<FILE, StreamCloser>;

// A stream over `fd` in `mode`; on failure the descriptor is closed and the
// stream is null.
inline Stream StreamFromFd(UniqueFd fd, const char* mode) {
  Stream stream(fdopen(fd.get(), mode));
  if (stream) fd.Release();
  return stream;
}

// Closes the stream and says whether everything written reached the file;
// false for no stream at all.
inline bool CloseStream(Stream stream) {
  if (!stream) return false;
  return std::fclose(stream.release()) == 0;
}

}  // namespace orvex

#endif  // ORVEX_UTIL_UNIQUE_FD_H_
