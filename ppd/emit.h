// Printer-bound code from a PPD model: the marked choices' code of one
// section in order-dependency order, and the PJL job header.
//
// Nothing is kept between calls. The job name and user that go into the
// PJL job line come from the job, so they are cleaned before they are put
// inside the line's quoted strings (see WritePjlHeader).
#ifndef ORVEX_PPD_EMIT_H_
#define ORVEX_PPD_EMIT_H_

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "ppd/model.h"

namespace orvex {

inline constexpr size_t kPpdMaxFeatures = 1000;

// The marked choices of the options in `section`, walking groups, options
// and choices in order, at most 1000, stably sorted by their option's order.
std::vector<PpdChoice*> CollectFeatures(PpdFile* ppd, PpdSection section);
// The same over several sections in one walk, so that choices of equal order
// keep their model order whatever their section (the PostScript stage sends
// DocumentSetup and AnySetup code together).
std::vector<PpdChoice*> CollectFeatures(PpdFile* ppd, std::initializer_list<PpdSection> sections);

// -1, 0 or 1 as a's option order is smaller, equal or larger than b's.
int CompareFeatureOrder(const PpdChoice* a, const PpdChoice* b);

// Writes the code of the collected choices unchanged. 0 on success or when
// there is nothing to write, -1 when a write fails.
int EmitFeatures(PpdFile* ppd, FILE* output, PpdSection section);

// A text fit to stand inside a quoted PJL string: a double quote becomes an
// apostrophe, any other control byte (below 0x20, or 0x7F) a '?', and the
// text is cut to `limit` bytes without splitting a UTF-8 sequence.
std::string PjlString(const char* text, size_t limit);

// Writes the universal exit and kept lines of jclBegin, one job line, the
// marked JCLSetup code and jclToPs; nothing when the PPD lacks jclBegin or
// jclToPs. Both quoted strings of the job line hold at most 80 bytes.
// Returns 0, or -1 when a write failed: a header that did not reach the
// printer means the job cannot print as asked.
int WritePjlHeader(PpdFile* ppd, FILE* output, int jobNumber, const char* user, const char* jobName);

}  // namespace orvex

#endif  // ORVEX_PPD_EMIT_H_
