// The I/O programs' voice: every line they write goes to standard error,
// which the spooler keeps in the printer's log, as "<program>: <text>".
// One line per event; a failure is said once, where the program ends.
//
// Lines carry text from printers and servers (refusals, status messages,
// smbclient's words). Control characters in it would act on whoever reads
// the log on a terminal (ESC), hide what came before (CR, BS) or forge log
// lines of their own (LF), so every line is written as Printable shows it.
#ifndef ORVEX_PROGRAMS_IO_COMMON_SAY_H_
#define ORVEX_PROGRAMS_IO_COMMON_SAY_H_

#include <string>
#include <string_view>

#include "programs/io_common/outcome.h"

namespace orvex::io {

// Names the program in every later line: the last component of `argv0`.
void SetProgramName(const char* argv0);

// `text` with its control characters made visible: tab, line feed and
// carriage return as \t, \n and \r, every other C0 or C1 control
// character and DEL as \xHH for each of its bytes, and so each byte that
// is not part of a well-formed UTF-8 character. Everything else, UTF-8
// characters included, stays as it is.
std::string Printable(std::string_view text);

// Writes one line, printf-style, made Printable, with the program name in
// front and a line feed appended.
void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Says why the delivery failed and returns the exit status for main().
int Finish(const Status& failure);

}  // namespace orvex::io

#endif  // ORVEX_PROGRAMS_IO_COMMON_SAY_H_
