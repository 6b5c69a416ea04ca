/*
 * Points descriptor 2 at an unlinked temporary file and keeps a duplicate of the original for
 * restoring it. Finish reads the text before closing the file; a repeated call, such as the
 * destructor's, returns an empty string.
 */
#include "tests/support/stderr_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace orvex::test {

StderrCapture::StderrCapture() {
  std::string pattern = "/tmp/orvex-stderr-XXXXXX";
  int fd = mkstemp(pattern.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  unlink(pattern.c_str());
  file_fd_ = fd;
  // Text buffered earlier goes to the original destination, not into the capture.
  std::fflush(stderr);
  saved_fd_ = dup(2);
  dup2(fd, 2);
}

StderrCapture::~StderrCapture() { Finish(); }

std::string StderrCapture::Text() const {
  std::fflush(stderr);
  std::string text;
  char buffer[4096];
  off_t at = 0;
  for (;;) {
    // A plain read would move the offset that descriptor 2 shares and writes at.
    ssize_t n = pread(file_fd_, buffer, sizeof buffer, at);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  return text;
}

std::string StderrCapture::Finish() {
  if (saved_fd_ < 0) return std::string();
  std::string text = Text();
  dup2(saved_fd_, 2);
  close(saved_fd_);
  saved_fd_ = -1;
  close(file_fd_);
  file_fd_ = -1;
  return text;
}

}  // namespace orvex::test
