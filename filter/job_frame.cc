#include "filter/job_frame.h"

#include "config/document.h"
#include "ppd/ppd.h"
#include "util/helpers.h"

namespace orvex {

void WriteJobHeader(PrinterEntry* entry, FILE* output, int jobNumber, const char* user,
                    const char* jobName) {
  if (!entry) return;
  WritePjlHeader(PrinterPpd(entry), output, jobNumber, user, jobName);
}

void WriteJobTrailer(PrinterEntry* entry, FILE* output) {
  const PpdFile* ppd = PrinterPpd(entry);
  if (!ppd) return;
  if (ppd->jclEnd) {
    WriteAll(output, ppd->jclEnd->data(), ppd->jclEnd->size());
  } else if (ppd->filters.empty()) {
    WriteAll(output, "\x04", 1);
  }
}

}  // namespace orvex
