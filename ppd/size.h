// Page sizes of a PPD model: the lookup by name, which also computes the
// "Custom" size from a "Custom.WxL[unit]" text, and the reader's way of
// adding size records.
#ifndef ORVEX_PPD_SIZE_H_
#define ORVEX_PPD_SIZE_H_

#include "ppd/model.h"

namespace orvex {

// Null `name`: the first marked size. "Custom.WxL[unit]" on a PPD with
// variable sizes: sets and returns the "Custom" size (units in, cm, mm,
// otherwise points), null when the text does not scan into two numbers.
// Otherwise the first size whose name equals `name` exactly. Never marks.
PpdSize* FindPpdSize(PpdFile* ppd, const char* name);

enum class PpdSizeList { Sizes, Definitions };

// Sizes: always appends a record. Definitions: reuses (cleared) the record
// with the same keyword and name without regard to case, else appends. The
// record gets `keyword` and `name`, `text` (or the name when `text` is
// empty) and zero measures.
PpdSize* AddPpdSize(PpdFile* ppd, const char* keyword, const char* name, const char* text, PpdSizeList list);

// Clears `size` and fills it the way AddPpdSize fills its record, for a
// caller that has found or made the record itself.
void FillPpdSize(PpdSize* size, const char* keyword, const char* name, const char* text);

}  // namespace orvex

#endif  // ORVEX_PPD_SIZE_H_
