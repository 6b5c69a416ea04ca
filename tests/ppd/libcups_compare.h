// Compares what this reader makes of a PPD file with what libcups's PPD
// reader makes of it: whether it loads, the counts of groups, options,
// choices, page sizes and constraints, and the default marked on every
// option after marking the defaults. Used by the real-PPD tests and by the
// conformance tool.
#ifndef ORVEX_TESTS_PPD_LIBCUPS_COMPARE_H_
#define ORVEX_TESTS_PPD_LIBCUPS_COMPARE_H_

#include <map>
#include <string>
#include <vector>

namespace orvex::test {

struct PpdSummary {
  bool loaded = false;
  int groups = 0;
  int options = 0;
  int choices = 0;
  int sizes = 0;
  int constraints = 0;
  bool hasExtraAndGeneral = false;
  // Groups left once texts that differ only in trailing white space count
  // as one.
  int groupsTrimmed = 0;
  // Option keyword -> its default choice as the file gives it (ours only).
  std::map<std::string, std::string> defaults;
  // Option keyword -> name of its marked choice ("" when none), and the
  // names of its choices (the first option of a keyword only).
  std::map<std::string, std::string> marked;
  std::map<std::string, std::vector<std::string>> choiceNames;
};

// A difference with the reason it is known to have, or an empty reason.
struct PpdDifference {
  std::string reason;
  std::string detail;
};

PpdSummary SummarizeOurs(const std::string& path);
PpdSummary SummarizeLibcups(const std::string& path);

// Reasons of the differences known to come from rules in which the two
// readers differ on purpose.
inline constexpr char kReasonExtraGroup[] = "options outside groups go to \"Extra\" (libcups: \"General\")";
inline constexpr char kReasonCustomChoice[] = "libcups adds a Custom choice (PageRegion, *CustomFoo True)";
inline constexpr char kReasonForeignChoice[] =
    "lines of other keywords inside an open option are its choices (no keyword check)";
inline constexpr char kReasonTrailingBlank[] =
    "trailing white space of a value is kept (libcups strips it)";
inline constexpr char kReasonSlotFeed[] = "InputSlot and ManualFeed clear each other in sorted model order";

// Every difference found; empty when the two agree. Counts are compared
// after taking out the known reasons; what no known reason explains has an
// empty reason.
std::vector<PpdDifference> Differences(const PpdSummary& ours, const PpdSummary& libcups);

}  // namespace orvex::test

#endif  // ORVEX_TESTS_PPD_LIBCUPS_COMPARE_H_
