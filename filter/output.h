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
// sees the filter's own spooler arguments.
FILE* OpenOutput(PrinterEntry* entry, char** argv);

// Copies `input` to its end in blocks of 8192 bytes. 0 on success, 1 when a
// read or write failed (the message goes to standard error).
int CopyData(FILE* input, FILE* output);

}  // namespace orvex

#endif  // ORVEX_FILTER_OUTPUT_H_
