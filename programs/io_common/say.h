// The I/O programs' voice: every line they write goes to standard error,
// which the spooler keeps in the printer's log, as "<program>: <text>".
// One line per event; a failure is said once, where the program ends.
#ifndef ORVEX_PROGRAMS_IO_COMMON_SAY_H_
#define ORVEX_PROGRAMS_IO_COMMON_SAY_H_

#include "programs/io_common/outcome.h"

namespace orvex::io {

// Names the program in every later line: the last component of `argv0`.
void SetProgramName(const char* argv0);

// Writes one line, printf-style, with the program name in front and a line
// feed appended.
void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Says why the delivery failed and returns the exit status for main().
int Finish(const Failure& failure);

}  // namespace orvex::io

#endif  // ORVEX_PROGRAMS_IO_COMMON_SAY_H_
