/*
 * Keeps the marks on a PPD model's choices and finds the constraints they violate. Marking goes
 * through one helper that sets the choice, clears its rivals and adjusts related options and the
 * page sizes; a conflict check then recomputes every option's conflict flag from the marks. The
 * marks live in the model itself, so the order of marking matters: a later mark can undo an
 * earlier one in a related option. The check uses the prepared index when there is one and
 * otherwise looks up each constraint anew.
 */
#include "ppd/mark.h"

#include <cstdio>
#include <cstring>

#include "ppd/index.h"
#include "ppd/size.h"
#include "util/report.h"

namespace orvex {

namespace {

bool Same(const std::string& a, const char* b) { return CompareNoCase(a.c_str(), b) == 0; }

bool IsOffValue(const std::string& name) { return Same(name, "None") || Same(name, "Off") || Same(name, "False"); }

void ClearChoices(PpdOption* option) {
  if (!option) return;
  for (PpdChoice& choice : option->choices) choice.marked = 0;
}

// Marks exactly the choices of `option` named `name` (the mirrored pairs).
void MirrorChoice(PpdOption* option, const char* name) {
  if (!option) return;
  for (PpdChoice& choice : option->choices) choice.marked = Same(choice.name, name) ? 1 : 0;
}

void MarkSizes(PpdFile* ppd, const char* name) {
  for (PpdSize& size : ppd->sizes) size.marked = Same(size.name, name) ? 1 : 0;
}

// Related options are changed directly and not through MarkChoice, so the pairs that point at each
// other cannot recurse. The chosen name matters only to sizes and mirrored pairs: any ManualFeed
// choice, even "False", unmarks all of InputSlot. A mirrored option that lacks the name ends up
// with no mark.
void SideEffects(PpdFile* ppd, const char* keyword, const char* name) {
  if (CompareNoCase(keyword, "PageSize") == 0) {
    MarkSizes(ppd, name);
    ClearChoices(FindPpdOption(ppd, "PageRegion"));
  } else if (CompareNoCase(keyword, "PageRegion") == 0) {
    MarkSizes(ppd, name);
    ClearChoices(FindPpdOption(ppd, "PageSize"));
  } else if (CompareNoCase(keyword, "InputSlot") == 0) {
    ClearChoices(FindPpdOption(ppd, "ManualFeed"));
  } else if (CompareNoCase(keyword, "ManualFeed") == 0) {
    ClearChoices(FindPpdOption(ppd, "InputSlot"));
  } else if (CompareNoCase(keyword, "Resolution") == 0) {
    MirrorChoice(FindPpdOption(ppd, "JCLResolution"), name);
  } else if (CompareNoCase(keyword, "JCLResolution") == 0) {
    MirrorChoice(FindPpdOption(ppd, "Resolution"), name);
  } else if (CompareNoCase(keyword, "Duplex") == 0) {
    MirrorChoice(FindPpdOption(ppd, "JCLDuplex"), name);
  } else if (CompareNoCase(keyword, "JCLDuplex") == 0) {
    MirrorChoice(FindPpdOption(ppd, "Duplex"), name);
  }
}

// MarkPpdOption without the conflict check; false when the PPD has no
// option `keyword`.
bool MarkChoice(PpdFile* ppd, const char* keyword, const char* choice, int clearIfMissing) {
  if (!keyword) return false;
  const char* name = choice ? choice : "";
  // "Custom.612x792" is marked as the choice "Custom", and the size of that name is the one
  // SideEffects marks.
  if (CompareNoCase(keyword, "PageSize") == 0 && strncasecmp(name, "Custom.", 7) == 0) {
    FindPpdSize(ppd, name);
    name = "Custom";
  }
  PpdOption* option = FindPpdOption(ppd, keyword);
  if (!option) return false;
  PpdChoice* found = FindPpdChoice(option, name);
  if (!found) {
    // An unknown choice still returns true, as the option exists, so the caller runs its conflict
    // check. Side effects are skipped, and a PickMany option keeps its marks even with
    // `clearIfMissing`.
    if (clearIfMissing && option->uiType != PpdUiType::PickMany) ClearChoices(option);
    return true;
  }
  found->marked = 1;
  if (option->uiType != PpdUiType::PickMany) {
    for (PpdChoice& other : option->choices) {
      // Compared by name, not by address: a second choice whose name differs only in case keeps
      // its mark.
      if (!Same(other.name, name)) other.marked = 0;
    }
  }
  SideEffects(ppd, keyword, name);
  return true;
}

// The choice a constraint side stands for now, null when none counts.
PpdChoice* Selected(const ConstraintSide& side) {
  // May be null or unmarked; Holds tests for both.
  if (side.named) return side.choice;
  for (PpdChoice& choice : side.option->choices) {
    // The first marked choice decides. If it is an off value the side counts as unselected, even
    // when a PickMany option has further marks.
    if (choice.marked) return IsOffValue(choice.name) ? nullptr : &choice;
  }
  return nullptr;
}

// True when both sides of `constraint` are selected now.
bool Holds(const ResolvedConstraint& constraint, PpdChoice** first, PpdChoice** second) {
  *first = Selected(constraint.first);
  // `*second` is not set on this path, so callers may read the two choices only after a true
  // result.
  if (!*first || !(*first)->marked) return false;
  *second = Selected(constraint.second);
  return *second && (*second)->marked;
}

bool Violated(const ResolvedConstraint& constraint) {
  PpdChoice *first, *second;
  if (!Holds(constraint, &first, &second)) return false;
  if (IsDebug()) {
    const PpdConstraint& source = *constraint.source;
    std::fprintf(stderr, "%s->%s conflicts with %s->%s (%s %s %s %s)\n", constraint.first.option->keyword.c_str(),
                 first->name.c_str(), constraint.second.option->keyword.c_str(), second->name.c_str(),
                 source.option1.c_str(), source.choice1.c_str(), source.option2.c_str(), source.choice2.c_str());
  }
  // Flags are only ever set here; CheckPpdConflicts clears them before its pass.
  constraint.first.option->conflicted = 1;
  constraint.second.option->conflicted = 1;
  return true;
}

}  // namespace

void MarkPpdDefaults(PpdFile* ppd) {
  if (!ppd) return;
  // Only the last check's flags survive, and each check would say nothing
  // unless debugging: without it, one check after all the marks is the same.
  bool checkEach = IsDebug();
  bool marked = false;
  for (PpdGroup& group : ppd->groups) {
    for (PpdOption& option : group.options) {
      // Marking PageRegion would clear the PageSize choice through SideEffects.
      if (Same(option.keyword, "PageRegion")) continue;
      // With 0 as the last argument, a default that names no existing choice leaves the option's
      // marks as they were.
      if (!MarkChoice(ppd, option.keyword.c_str(), option.defaultChoice.c_str(), 0)) continue;
      marked = true;
      if (checkEach) CheckPpdConflicts(ppd);
    }
  }
  if (marked && !checkEach) CheckPpdConflicts(ppd);
}

int MarkPpdOption(PpdFile* ppd, const char* keyword, const char* choice, int clearIfMissing) {
  // Returns the number of violated constraints in the whole model, not just those of `keyword`.
  // For an unknown option it returns 0 without a check, and the old flags stay.
  if (!ppd || !MarkChoice(ppd, keyword, choice, clearIfMissing)) return 0;
  return CheckPpdConflicts(ppd);
}

int CheckPpdConflicts(PpdFile* ppd) {
  if (!ppd) return 0;
  for (PpdGroup& group : ppd->groups) {
    // All flags are cleared before any is set, as one option can stand in several constraints.
    for (PpdOption& option : group.options) option.conflicted = 0;
  }
  int count = 0;
  if (ppd->index) {
    for (const ResolvedConstraint& constraint : ppd->index->constraints) count += Violated(constraint);
    return count;
  }
  for (const PpdConstraint& source : ppd->constraints) {
    ResolvedConstraint constraint;
    // A constraint that names a missing option is not counted.
    if (ResolveConstraint(ppd, source, &constraint)) count += Violated(constraint);
  }
  return count;
}

// Reads the marks without touching the conflict flags. The result follows the order of
// `ppd->constraints` and points into that list, so it is valid only while the list is unchanged. A
// pair listed in both directions appears twice.
std::vector<const PpdConstraint*> ViolatedPpdConstraints(PpdFile* ppd) {
  std::vector<const PpdConstraint*> violated;
  if (!ppd) return violated;
  for (const PpdConstraint& source : ppd->constraints) {
    ResolvedConstraint constraint;
    PpdChoice *first, *second;
    if (ResolveConstraint(ppd, source, &constraint) && Holds(constraint, &first, &second))
      violated.push_back(&source);
  }
  return violated;
}

}  // namespace orvex
