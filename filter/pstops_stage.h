// The PostScript stage: the package's `pstops` program between a stream and
// the output. The stage reads the input's descriptor itself, so nothing may
// have been read from the input stream before it starts.
#ifndef ORVEX_FILTER_PSTOPS_STAGE_H_
#define ORVEX_FILTER_PSTOPS_STAGE_H_

#include <cstdio>

namespace orvex {

struct PrinterEntry;

// The stream to copy from: the stage's output, `input` itself when the
// printer's queue option `dis-p2p` switches the stage off, or null when the
// stage could not start. The input's descriptor (unless it is standard
// input) is closed here; the caller only releases the stream afterwards.
FILE* OpenPstops(PrinterEntry* entry, FILE* input);

}  // namespace orvex

#endif  // ORVEX_FILTER_PSTOPS_STAGE_H_
