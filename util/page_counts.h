// What the PostScript stage printed, as it tells the filter.
//
// The stage (programs/pstops) writes one line on the descriptor whose
// number the filter gives it as its sixth argument, when it ends, and
// nothing else goes there, so the counts never mix with the job's bytes
// (its standard output) or its messages (standard error):
//
//   pages=P copies=C sheets=S impressions=I\n
//   not-counted\n
//
// P is the document's pages that went onto the printed sheets of one copy
// (after page-ranges and page-set); C the copies asked for, whether the
// stage repeats the pages or asks the printer for NumCopies; I the sides
// printed (pages after number-up) times C; S the sheets of paper, I halved
// (upwards, per copy) when printing two-sided. A document whose pages the
// stage cannot see (PostScript without %%Page comments) is "not-counted",
// which is not zero pages. A stage that failed tells what it had printed
// of one copy when it stopped, C then being 1.
#ifndef ORVEX_UTIL_PAGE_COUNTS_H_
#define ORVEX_UTIL_PAGE_COUNTS_H_

#include <optional>
#include <string>
#include <string_view>

namespace orvex {

struct PageCounts {
  long pages = 0;
  long copies = 1;
  long sheets = 0;
  long impressions = 0;

  bool operator==(const PageCounts&) const = default;
};

// The counts of one copy of `sides` sides holding `pages` pages, printed
// `copies` times, one- or two-sided.
PageCounts CountCopies(long pages, long sides, long copies, bool duplex);

// The line for `counts`; nullopt is "not-counted".
std::string StageCountsLine(const std::optional<PageCounts>& counts);

// Reads a line StageCountsLine wrote (its line end optional). False for
// anything else, `counts` then unchanged.
bool ParseStageCountsLine(std::string_view line, std::optional<PageCounts>* counts);

}  // namespace orvex

#endif  // ORVEX_UTIL_PAGE_COUNTS_H_
