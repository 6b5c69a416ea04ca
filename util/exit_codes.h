// The exit statuses that the package's programs end with and read from one
// another, named in one place.
//
//   FilterExit    opp-filter, as the spooler reads it (BSD lpd and LPRng
//                 act on 1 and 2; CUPS through opp-cups).
//   DeliveryExit  an I/O program, as the filter reads it: the kind of the
//                 Status that ends its delivery (programs/io_common/outcome.h).
//   FatalSignalExit  a program ended by fatal signal n through its own
//                 handler (util/process_signals.h): 100 + n.
//   ShellSignalExit  a command ended by signal n, told on as a shell tells
//                 it: 128 + n.
#ifndef ORVEX_UTIL_EXIT_CODES_H_
#define ORVEX_UTIL_EXIT_CODES_H_

namespace orvex {

enum class FilterExit : int {
  kPrinted = 0,   // every stream went out (and was delivered)
  kTryAgain = 1,  // not printed: the spooler keeps the job and runs it again
  kDropJob = 2,   // never printable as configured, or printed in part
                  // already: the spooler drops the job
};

enum class DeliveryExit : int {
  kDelivered = 0,  // the printer has the whole job
  kTryLater = 1,   // not delivered; the same job may be later
  kNever = 2,      // not delivered, and never will be as configured
  kGaveUp = 3,     // the printer stayed out of reach past its give-up time
};

constexpr int FatalSignalExit(int signal) { return 100 + signal; }
constexpr int ShellSignalExit(int signal) { return 128 + signal; }

}  // namespace orvex

#endif  // ORVEX_UTIL_EXIT_CODES_H_
