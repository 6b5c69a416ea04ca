// Reaching a printer that refuses or does not answer: a few tries with a
// growing pause between them, all within the program's patience.
//
// With N retries allowed, each of the N + 1 tries may take 1/(N + 1) of the
// timeout; the pauses are 1, 2, 4 ... seconds. No try starts once the
// timeout has passed, and no pause runs past it, so with the defaults (60 s,
// 3 retries) a printer that cannot be reached is given up within 60 s.
#ifndef ORVEX_PROGRAMS_IO_COMMON_RETRY_H_
#define ORVEX_PROGRAMS_IO_COMMON_RETRY_H_

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "programs/io_common/outcome.h"
#include "programs/io_common/patience.h"

namespace orvex::io {

// Why one try failed, and whether another one may succeed.
struct TryFailure {
  Failure failure;
  bool worth_retrying;
};
// Null when the try reached the printer.
using TryResult = std::optional<TryFailure>;

// Calls `attempt` with the time that try may take until one succeeds, one
// fails for good, or patience runs out. Each failed try that is followed by
// another is said on its own line; the last failure is returned, with the
// number of tries when there were several.
Status Retry(const Patience& patience, const std::function<TryResult(std::chrono::milliseconds)>& attempt);

}  // namespace orvex::io

#endif  // ORVEX_PROGRAMS_IO_COMMON_RETRY_H_
