// How a delivery ends, as the exit status that the spooler (through the
// filter) sees, and the typed result that carries a failure up to main().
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

#include <string>
#include <utility>
#include <variant>

#include "util/exit_codes.h"

namespace orvex::io {

// The exit statuses themselves, which the filter reads too.
using Outcome = DeliveryExit;

// Why a step failed: one line for standard error, without the program name.
struct Failure {
  Outcome outcome;
  std::string message;
};

inline Failure TryLater(std::string message) { return {Outcome::kTryLater, std::move(message)}; }
inline Failure Never(std::string message) { return {Outcome::kNever, std::move(message)}; }

// A value, or the failure that prevented it.
template <typename T>
class Expected {
 public:
  Expected(T value) : state_(std::move(value)) {}
  Expected(Failure failure) : state_(std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  const Failure& failure() const { return std::get<1>(state_); }

 private:
  std::variant<T, Failure> state_;
};

// A step that yields nothing but success or a failure.
struct Done {};
using Status = Expected<Done>;
inline Status Ok() { return Done{}; }

}  // namespace orvex::io

#endif  // ORVEX_PROGRAMS_IO_COMMON_OUTCOME_H_
