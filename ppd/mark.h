// Marking choices of a PPD model and checking its constraints.
//
// Marks are the only state these operations change, besides the "Custom"
// page size that a "Custom.WxL" choice computes. A violated constraint is
// reported (with debugging on) and flags both options as conflicted; no
// mark is ever undone because of it. Keywords and choice names compare
// without regard to ASCII case.
#ifndef ORVEX_PPD_MARK_H_
#define ORVEX_PPD_MARK_H_

#include <vector>

#include "ppd/model.h"

namespace orvex {

// Marks every option's default choice, in model order, except PageRegion's.
void MarkPpdDefaults(PpdFile* ppd);

// Marks `choice` of option `keyword` with the side effects between related
// options (PageSize/PageRegion, InputSlot/ManualFeed, Resolution/
// JCLResolution, Duplex/JCLDuplex). A choice the option lacks clears the
// option's marks when `clearIfMissing` is set (not for PickMany). Returns 0
// when the PPD has no such option, else the number of violated constraints.
int MarkPpdOption(PpdFile* ppd, const char* keyword, const char* choice, int clearIfMissing);

// Clears every `conflicted` flag, then flags and counts the violated
// constraints.
int CheckPpdConflicts(PpdFile* ppd);

// The constraints that CheckPpdConflicts would count now, in file order,
// without reporting or flagging anything.
std::vector<const PpdConstraint*> ViolatedPpdConstraints(PpdFile* ppd);

}  // namespace orvex

#endif  // ORVEX_PPD_MARK_H_
