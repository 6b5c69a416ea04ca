/*
 * Calls the caller's attempt in a loop, working out before each call how long it may take and
 * after each failure whether to stop or sleep. The steady clock measures the give-up deadline,
 * while the system clock only supplies the times that people read. One status object lives for the
 * whole call, so what a late failure writes there can be undone when a later try succeeds or fails
 * for good.
 */
#include "programs/io_common/retry.h"

#include <algorithm>
#include <ctime>
#include <thread>

#include "programs/io_common/queue_status.h"
#include "programs/io_common/say.h"
#include "programs/io_common/socket_io.h"

namespace orvex::io {
namespace {

// "10:02:13": when something happened or will, as the status shows it.
std::string ClockTime(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

}  // namespace

std::chrono::seconds PauseAfter(int failed) {
  // 2^6 s is past the longest pause already; larger shifts would overflow.
  if (failed < 1) return std::chrono::seconds(1);
  if (failed > 6) return kLongestPause;
  // The third failure shifts by 2 and gives 4 s; the sixth gives 32 s.
  return std::min(std::chrono::seconds(1LL << (failed - 1)), kLongestPause);
}

Status Retry(const Patience& patience, const std::function<TryResult(std::chrono::milliseconds)>& attempt) {
  using namespace std::chrono;
  const auto start = steady_clock::now();
  const bool bounded = patience.give_up.has_value();
  // Without a give-up time this equals `start` and is never consulted, since both uses stand
  // behind `bounded`.
  const steady_clock::time_point deadline = start + patience.give_up.value_or(seconds(0));
  const std::string since = ClockTime(system_clock::now());
  QueueStatus status(patience.status_file);
  for (int number = 1;; ++number) {
    milliseconds wait = patience.timeout;
    if (bounded) {
      const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
      // The upper bound is raised to 1 s as well, because clamp is undefined when its bounds
      // cross. With a 30 s timeout and 400 ms left, the try gets 1 s.
      wait = std::clamp<milliseconds>(left, seconds(1), std::max<milliseconds>(patience.timeout, seconds(1)));
    }
    TryResult result = attempt(wait);
    if (!result || !result->worth_retrying) {
      status.Restore();
      if (!result) return Status::Ok();
      return std::move(result->failure);
    }
    const Status& failure = result->failure;
    milliseconds pause = PauseAfter(number);
    if (bounded) {
      const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
      // Tested only after a failure, so even a give-up time of zero allows one try.
      if (left <= milliseconds(0)) {
        const auto waited = round<seconds>(steady_clock::now() - start);
        Status gave_up = Status::GaveUp("gave up after " + std::to_string(waited.count()) + " s and " +
                                        std::to_string(number) + " tries: " + failure.message());
        status.Show("job given up at " + ClockTime(system_clock::now()) + ": the printer could not be reached for " +
                    std::to_string(waited.count()) + " s: " + failure.message());
        return gave_up;
      }
      // With 5 s left after the fourth failure, the 8 s pause becomes 5 s and one last try
      // follows.
      pause = std::min(pause, left);
    }
    Say("%s; trying again in %s (try %d)", failure.message().c_str(), Seconds(pause).c_str(), number);
    if (number > patience.retries) {
      status.Show("waiting since " + since + " for a printer that cannot be reached: " + failure.message() +
                  "; next try at " + ClockTime(system_clock::now() + pause));
    }
    std::this_thread::sleep_for(pause);
  }
}

}  // namespace orvex::io
