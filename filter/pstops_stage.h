// The PostScript stage: the package's `pstops` program between a stream and
// the output. The stage reads the input's descriptor itself, so nothing may
// have been read from the input stream before it starts.
#ifndef ORVEX_FILTER_PSTOPS_STAGE_H_
#define ORVEX_FILTER_PSTOPS_STAGE_H_

#include <sys/types.h>

#include <cstdio>

namespace orvex {

struct PrinterEntry;

// The stream to copy from: the stage's output, `input` itself when the
// printer's queue option `dis-p2p` switches the stage off, or null when the
// stage could not start. The input's descriptor (unless it is standard
// input) is closed here; the caller only releases the stream afterwards.
// `stage` receives the stage's pid (0 when it is switched off).
FILE* OpenPstops(PrinterEntry* entry, FILE* input, pid_t* stage);

// After its output was copied: whether the stage ended well. A stage that
// could not run or failed has produced nothing trustworthy, and an empty
// copy must not count as a printed job. Reports "Error trying to call
// pstops" when it did not.
bool StageSucceeded(pid_t stage);

}  // namespace orvex

#endif  // ORVEX_FILTER_PSTOPS_STAGE_H_
