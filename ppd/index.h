// The lookup index of a PpdFile, private to the PPD module.
//
// IndexPpd fills it after the reader's sort. It maps each option keyword,
// without regard to case, to the first option that a walk of the groups in
// order finds, and keeps every constraint with its options (and named
// choices) already looked up, so the conflict check does no searching. All
// pointers point into the owning PpdFile's lists.
#ifndef ORVEX_PPD_INDEX_H_
#define ORVEX_PPD_INDEX_H_

#include <string_view>
#include <unordered_map>
#include <vector>

#include "ppd/model.h"

namespace orvex {

struct NoCaseHash {
  size_t operator()(std::string_view text) const;
};

struct NoCaseEqual {
  bool operator()(std::string_view a, std::string_view b) const;
};

// One side of a constraint. With `named` the side is `choice` (null when the
// option has no choice of that name, so the constraint never holds);
// otherwise it is the option's first marked choice unless that is an off
// value.
struct ConstraintSide {
  PpdOption* option = nullptr;
  PpdChoice* choice = nullptr;
  bool named = false;
};

struct ResolvedConstraint {
  ConstraintSide first;
  ConstraintSide second;
  const PpdConstraint* source = nullptr;
};

struct PpdIndex {
  std::unordered_map<std::string_view, PpdOption*, NoCaseHash, NoCaseEqual> options;
  // Only the constraints whose two options exist, in file order.
  std::vector<ResolvedConstraint> constraints;
};

// Looks up both options and any named choices of `constraint`; false when
// an option is missing, in which case the constraint never counts.
bool ResolveConstraint(PpdFile* ppd, const PpdConstraint& constraint, ResolvedConstraint* out);

}  // namespace orvex

#endif  // ORVEX_PPD_INDEX_H_
