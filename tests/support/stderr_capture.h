// Sends descriptor 2 into a file while the object lives, so that both stdio
// output and plain write(2) calls (signal handlers, children that inherit
// the descriptor) can be checked.
#ifndef ORVEX_TESTS_SUPPORT_STDERR_CAPTURE_H_
#define ORVEX_TESTS_SUPPORT_STDERR_CAPTURE_H_

#include <string>

namespace orvex::test {

class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // What reached descriptor 2 so far (the capture goes on).
  std::string Text() const;
  // Restores descriptor 2 and returns everything captured.
  std::string Finish();

 private:
  int saved_fd_ = -1;
  // The capture file, already unlinked so that a child that dies while
  // capturing leaves nothing behind.
  int file_fd_ = -1;
};

}  // namespace orvex::test

#endif  // ORVEX_TESTS_SUPPORT_STDERR_CAPTURE_H_
