// The page options of the PostScript stage: which pages of a document are
// printed (page-ranges, page-set), in which order (outputorder) and how many
// on one sheet (number-up). This module owns their syntax and meaning; it
// knows nothing of where the texts come from.
//
// Page ranges count the document's pages in the order they appear, from 1,
// whatever numbers the document gives them. page-set then keeps the odd or
// even sheets among those selected (with number-up, a sheet carries several
// pages), so printing "odd" and then "even" on the back gives a two-sided
// copy of exactly the selected pages.
#ifndef ORVEX_PROGRAMS_PSTOPS_PAGE_OPTIONS_H_
#define ORVEX_PROGRAMS_PSTOPS_PAGE_OPTIONS_H_

#include <climits>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvex::pstops {

// Why the stage cannot do what it was asked to; the text says so to a user.
struct StageError {
  std::string message;
};

// Pages first..last, counted from 1, both included.
struct PageRange {
  int first = 1;
  int last = INT_MAX;

  bool operator==(const PageRange&) const = default;
};

enum class PageSet { All, Odd, Even };

struct PageOptions {
  std::vector<PageRange> ranges;  // empty: every page
  PageSet set = PageSet::All;
  bool reverse = false;
  int numberUp = 1;  // 1, 2 or 4

  // Whether the document's page `page` (counted from 1) is in the ranges.
  bool SelectsPage(int page) const;
  // Whether output sheet `sheet` (counted from 1) passes page-set.
  bool SelectsSheet(int sheet) const;
  // Whether every page is printed once, in document order, one per sheet.
  bool IsPlain() const;
};

// The option values as the job gave them; null for an option not given.
struct PageOptionTexts {
  const char* pageRanges = nullptr;
  const char* pageSet = nullptr;
  const char* outputOrder = nullptr;
  const char* numberUp = nullptr;
};

// page-ranges: ranges "N", "N-M", "N-" or "-M", separated by commas or white
// space (job option strings turn commas into blanks). page-set: odd, even or
// all; outputorder: normal or reverse; number-up: 1, 2 or 4. Words compare
// without regard to case.
std::variant<PageOptions, StageError> ParsePageOptions(const PageOptionTexts& texts);

std::variant<std::vector<PageRange>, StageError> ParsePageRanges(std::string_view text);

}  // namespace orvex::pstops

#endif  // ORVEX_PROGRAMS_PSTOPS_PAGE_OPTIONS_H_
