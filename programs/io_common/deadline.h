// A bound on one whole exchange with a printer over a connection that a
// library drives (libcups). The library bounds each single wait, but a
// printer that keeps sending a little (a reply without end, "100 Continue"
// again and again) would hold the exchange forever, each wait well within
// its bound. At the deadline the connection is shut down, which ends every
// read and write on it with an error, and the exchange fails; Expired()
// then tells the caller why. The connection is of no further use.
#ifndef ORVEX_PROGRAMS_IO_COMMON_DEADLINE_H_
#define ORVEX_PROGRAMS_IO_COMMON_DEADLINE_H_

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvex::io {

class ExchangeDeadline {
 public:
  // Starts the clock for the exchange over socket `fd`, which stays the
  // caller's (it is shut down, never closed).
  ExchangeDeadline(int fd, std::chrono::milliseconds wait);
  // Ends the watch; before the deadline the connection is left as it is.
  ~ExchangeDeadline();
  ExchangeDeadline(const ExchangeDeadline&) = delete;
  ExchangeDeadline& operator=(const ExchangeDeadline&) = delete;

  bool Expired() const;

 private:
  void Watch(int fd, std::chrono::steady_clock::time_point deadline);

  mutable std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  bool expired_ = false;
  std::thread watcher_;
};

}  // namespace orvex::io

#endif  // ORVEX_PROGRAMS_IO_COMMON_DEADLINE_H_
