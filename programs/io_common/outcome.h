// How a delivery ends, as the exit status that the spooler (through the
// filter) sees. The steps of a delivery return util/status.h's Status and
// Result; the kind of the failure that ends the program is its exit status:
//
//   0  kDelivered  the printer has the whole job;
//   1  kTryLater   not delivered, and trying the same job again later may
//                  work (printer unreachable, busy, out of space, cut short);
//   2  kNever      not delivered, and the same job with the same
//                  configuration will never be (malformed destination,
//                  unsafe credentials file, credentials refused, the
//                  printer rejected or aborted the job);
//   3  kGaveUp     not delivered, and the job is to be dropped: the printer
//                  could not be reached within its give-up time.
#ifndef ORVEX_PROGRAMS_IO_COMMON_OUTCOME_H_
#define ORVEX_PROGRAMS_IO_COMMON_OUTCOME_H_

#include "util/exit_codes.h"
#include "util/status.h"

namespace orvex::io {

// The exit statuses themselves, which the filter reads too.
using Outcome = DeliveryExit;

// The exit status of a delivery that ended with `code`.
constexpr Outcome OutcomeOf(StatusCode code) {
  switch (code) {
    case StatusCode::kOk: return Outcome::kDelivered;
    case StatusCode::kTryLater: return Outcome::kTryLater;
    case StatusCode::kNever: return Outcome::kNever;
    case StatusCode::kGaveUp: return Outcome::kGaveUp;
  }
  return Outcome::kNever;
}

}  // namespace orvex::io

#endif  // ORVEX_PROGRAMS_IO_COMMON_OUTCOME_H_
