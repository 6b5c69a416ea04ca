/*
 * Sends and receives on a socket, using poll to wait whenever it is not ready. Every wait goes
 * through PollFor, which keeps its limit across signals. The limit covers a single wait and not a
 * whole transfer, so a long job may take far longer than `stall`. Errors and timeouts come back as
 * failures that may be tried again.
 */
#include "programs/io_common/socket_io.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace orvex::io {
namespace {

// poll() that resumes after signals with the time that is left.
int PollFor(pollfd* p, std::chrono::milliseconds wait) {
  using namespace std::chrono;
  // Fixed once, so that repeated signals cannot stretch the wait.
  const auto deadline = steady_clock::now() + wait;
  for (;;) {
    auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
    // poll takes a negative timeout as no limit at all, so a deadline already passed must become
    // zero.
    if (left.count() < 0) left = milliseconds(0);
    int ready = poll(p, 1, static_cast<int>(left.count()));
    if (ready >= 0 || errno != EINTR) return ready;
  }
}

}  // namespace

std::string Seconds(std::chrono::milliseconds wait) {
  char text[32];
  // %g drops trailing zeros: 1500 ms gives "1.5 s" and 60000 ms "60 s".
  std::snprintf(text, sizeof text, "%g s", std::chrono::duration<double>(wait).count());
  return text;
}

Status SendAll(int fd, const char* data, size_t size, std::chrono::milliseconds stall, Incoming incoming) {
  char discard[4096];
  bool watch_incoming = incoming == Incoming::kDiscard;
  while (size > 0) {
    // With MSG_NOSIGNAL a closed connection yields EPIPE here, where SIGPIPE would by default end
    // the program.
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return Status::TryLater(std::strerror(errno));
    pollfd p{fd, static_cast<short>(POLLOUT | (watch_incoming ? POLLIN : 0)), 0};
    int ready = PollFor(&p, stall);
    if (ready < 0) return Status::TryLater(std::strerror(errno));
    if (ready == 0) return Status::TryLater("the printer took no data for " + Seconds(stall));
    // A printer that has closed its side may still read; the next send
    // tells whether it does.
    if ((p.revents & POLLIN) && recv(fd, discard, sizeof discard, 0) == 0) watch_incoming = false;
  }
  return Status::Ok();
}

bool WaitReadable(int fd, std::chrono::milliseconds wait) {
  pollfd p{fd, POLLIN, 0};
  int ready = PollFor(&p, wait);
  // poll does not set errno on a timeout; ReadByte needs this value to tell one from an error.
  if (ready == 0) errno = ETIMEDOUT;
  return ready > 0;
}

bool WaitWritable(int fd, std::chrono::milliseconds wait) {
  pollfd p{fd, POLLOUT, 0};
  int ready = PollFor(&p, wait);
  if (ready == 0) errno = ETIMEDOUT;
  return ready > 0;
}

Result<int> ReadByte(int fd, std::chrono::milliseconds wait) {
  for (;;) {
    if (!WaitReadable(fd, wait)) {
      return Status::TryLater(errno == ETIMEDOUT ? "no answer within " + Seconds(wait) : std::strerror(errno));
    }
    unsigned char byte = 0;
    ssize_t n = recv(fd, &byte, 1, 0);
    if (n == 1) return static_cast<int>(byte);
    if (n == 0) return -1;
    // Readiness may prove false by the time of the read; EAGAIN then goes back to waiting, with
    // the full time again.
    if (errno != EINTR && errno != EAGAIN) return Status::TryLater(std::strerror(errno));
  }
}

}  // namespace orvex::io
