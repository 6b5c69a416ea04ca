/*
 * Frames a print job in the control data of the entry's PPD. True means that no write failed,
 * including the cases that write nothing.
 */
#include "filter/job_frame.h"

#include "config/document.h"
#include "ppd/ppd.h"
#include "util/helpers.h"

namespace orvex {

bool WriteJobHeader(PrinterEntry* entry, FILE* output, int jobNumber, const char* user,
                    const char* jobName) {
  if (!entry) return true;
  return WritePjlHeader(PrinterPpd(entry), output, jobNumber, user, jobName) == 0;
}

bool WriteJobTrailer(PrinterEntry* entry, FILE* output) {
  const PpdFile* ppd = PrinterPpd(entry);
  if (!ppd) return true;
  // A present JCLEnd, even an empty one, rules out the 0x04 fallback.
  if (ppd->jclEnd) return WriteAll(output, ppd->jclEnd->data(), ppd->jclEnd->size()) == ppd->jclEnd->size();
  if (ppd->filters.empty()) return WriteAll(output, "\x04", 1) == 1;
  return true;
}

}  // namespace orvex
