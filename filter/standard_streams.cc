#include "filter/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

namespace orvex {
namespace {

// open() takes the lowest free number, so opening in order 0, 1, 2 fills
// exactly the closed ones.
bool OpenIfClosed(int fd) {
  if (fcntl(fd, F_GETFD) >= 0) return false;
  int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
  if (opened >= 0 && opened != fd) {
    dup2(opened, fd);
    close(opened);
  }
  return true;
}

}  // namespace

ClosedStandardStreams OpenClosedStandardStreams() {
  ClosedStandardStreams closed;
  closed.input = OpenIfClosed(0);
  closed.output = OpenIfClosed(1);
  closed.error = OpenIfClosed(2);
  return closed;
}

}  // namespace orvex
