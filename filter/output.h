// Where a job goes: standard output, or a pipe into one of the package's I/O
// programs (BSD lpd printers with a `connection` attribute), and the copy
// loop that moves every stream of the job into it.
#ifndef ORVEX_FILTER_OUTPUT_H_
#define ORVEX_FILTER_OUTPUT_H_

#include <cstdio>

namespace orvex {

struct PrinterEntry;

// Standard output, or the write end of a pipe into the I/O program; null on
// failure. argv[0] is overwritten with the program's path, so the program
// sees the filter's own spooler arguments; the printer's `device`,
// `credentials`, `timeout` and `retries` attributes reach it in the
// environment variables ORVEX_DEVICE, ORVEX_CREDENTIALS, ORVEX_TIMEOUT and
// ORVEX_RETRIES (unset when the printer has no such attribute).
FILE* OpenOutput(PrinterEntry* entry, char** argv);

// Closes an output from OpenOutput. For an I/O program, closing ends its
// input; it then has to deliver the job, and this waits for it: 0 when it
// did, 1 (after "I/O backend failed!") when it did not. A spooler that sees
// the filter fail keeps the job and tries again, where a filter that ended
// before delivery would have lost it.
int CloseOutput(FILE* output);

// Copies `input` to its end in blocks of 8192 bytes. 0 on success, 1 when a
// read or write failed (the message goes to standard error).
int CopyData(FILE* input, FILE* output);

}  // namespace orvex

#endif  // ORVEX_FILTER_OUTPUT_H_
