// Reaching a printer that refuses, does not answer or cannot be found:
// tries with a growing pause between them until one reaches it, one fails
// for good, or the printer's give-up time has passed. Without a give-up
// time the tries go on until the job is removed (the spooler's SIGTERM or
// SIGINT ends the program during a pause or a try as at any other time).
//
// The pauses are 1, 2, 4 ... seconds, at most kLongestPause, as a print
// server's own backends wait for a printer that is away. Each try may take
// the printer's timeout, and never runs past the give-up time by more than
// a second; no pause does. Every failed try is said on its own line; from
// the try after the first `retries` failures on, the queue's status (see
// queue_status.h) says why the job waits and when the next try comes, and
// once the printer is reached the status is put back as it was.
#ifndef ORVEX_PROGRAMS_IO_COMMON_RETRY_H_
#define ORVEX_PROGRAMS_IO_COMMON_RETRY_H_

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "programs/io_common/outcome.h"
#include "programs/io_common/patience.h"

namespace orvex::io {

inline constexpr std::chrono::seconds kLongestPause{60};

// The pause after the `failed`-th failed try in a row (from 1).
std::chrono::seconds PauseAfter(int failed);

// Why one try failed, and whether another one may succeed.
struct TryFailure {
  Status failure;
  bool worth_retrying;
};
// Null when the try reached the printer.
using TryResult = std::optional<TryFailure>;

// Calls `attempt` with the time that try may take until one succeeds, one
// fails for good (that failure is returned), or the give-up time has passed
// (kGaveUp, with the time, the number of tries and the last failure).
Status Retry(const Patience& patience, const std::function<TryResult(std::chrono::milliseconds)>& attempt);

}  // namespace orvex::io

#endif  // ORVEX_PROGRAMS_IO_COMMON_RETRY_H_
