#include "programs/io_common/deadline.h"

#include <sys/socket.h>

namespace orvex::io {

ExchangeDeadline::ExchangeDeadline(int fd, std::chrono::milliseconds wait)
    : watcher_([this, fd, deadline = std::chrono::steady_clock::now() + wait] { Watch(fd, deadline); }) {}

ExchangeDeadline::~ExchangeDeadline() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  ended_.notify_one();
  watcher_.join();
}

bool ExchangeDeadline::Expired() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return expired_;
}

void ExchangeDeadline::Watch(int fd, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (ended_.wait_until(lock, deadline, [this] { return done_; })) return;
  expired_ = true;
  // A library that connects again after the failure (libcups does, before
  // a retry of its own) gets the same descriptor number back: it is shut
  // down again until the exchange is given up.
  do {
    shutdown(fd, SHUT_RDWR);
  } while (!ended_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; }));
}

}  // namespace orvex::io
