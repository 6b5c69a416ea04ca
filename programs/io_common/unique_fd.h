// Ownership of one file descriptor: closed exactly once, when its owner
// goes, so that no error path of a delivery leaks a socket or a pipe.
#ifndef ORVEX_PROGRAMS_IO_COMMON_UNIQUE_FD_H_
#define ORVEX_PROGRAMS_IO_COMMON_UNIQUE_FD_H_

#include <unistd.h>

#include <utility>

namespace orvex::io {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.Release();
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

}  // namespace orvex::io

#endif  // ORVEX_PROGRAMS_IO_COMMON_UNIQUE_FD_H_
