// The printer job framing around every stream that goes through the
// PostScript stage: the PJL job header before, the job trailer after.
#ifndef ORVEX_FILTER_JOB_FRAME_H_
#define ORVEX_FILTER_JOB_FRAME_H_

#include <cstdio>

namespace orvex {

struct PrinterEntry;

// Nothing for a null entry; else the PJL header of the printer's PPD.
// False when a write failed.
bool WriteJobHeader(PrinterEntry* entry, FILE* output, int jobNumber, const char* user,
                    const char* jobName);

// The PPD's JCLEnd; without one, the end-of-job byte 0x04 unless the PPD
// names filters; nothing for a printer without PPD. False when a write
// failed.
bool WriteJobTrailer(PrinterEntry* entry, FILE* output);

}  // namespace orvex

#endif  // ORVEX_FILTER_JOB_FRAME_H_
