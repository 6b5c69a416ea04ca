// The job options that the PostScript stage acts on itself: the copy count
// (num-copies) and the page options, which pages of a document are printed
// (page-ranges, page-set), in which order (outputorder) and how many on one
// sheet (number-up). This module owns their syntax and meaning and knows
// nothing of where the texts come from. The stage acts on them; the filter
// and opp-lpr check them with this same code before a job starts, so a
// value that the stage would refuse never costs the printer a sheet.
//
// Page ranges count the document's pages in the order they appear, from 1,
// whatever numbers the document gives them. page-set then keeps the odd or
// even sheets among those selected (with number-up, a sheet carries several
// pages), so printing "odd" and then "even" on the back gives a two-sided
// copy of exactly the selected pages.
//
// It depends on nothing else of the package, so that programs which must
// not reach a spooler backend (opp-lpr) can link it.
#ifndef ORVEX_CONFIG_PAGE_OPTIONS_H_
#define ORVEX_CONFIG_PAGE_OPTIONS_H_

#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/status.h"

namespace orvex {

inline constexpr int kMaxCopies = 9999;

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
  // multiple-document-handling, when the job gives it: whether copies are
  // collated (every value but separate-documents-uncollated-copies).
  std::optional<bool> collate;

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
  const char* documentHandling = nullptr;
  // OutputOrder, the PPD's spelling of outputorder; outputorder wins.
  const char* ppdOutputOrder = nullptr;
};

// A value that the stage cannot act on is refused with Status::Never and
// the line "name=value: reason" (reason a phrase such as `not odd, even or
// all`); control bytes in it are written as octal escapes (\ooo), so a
// value cannot break a log into lines.

// num-copies: a decimal number from 1 to kMaxCopies.
Result<int> ParseCopies(const char* text);

// page-ranges: ranges "N", "N-M", "N-" or "-M", separated by commas or white
// space (job option strings turn commas into blanks). page-set: odd, even or
// all; outputorder and OutputOrder: normal or reverse; number-up: 1, 2 or 4;
// multiple-document-handling: separate-documents-collated-copies,
// separate-documents-uncollated-copies, single-document or
// single-document-new-sheet. Words compare without regard to case.
Result<PageOptions> ParsePageOptions(const PageOptionTexts& texts);

Result<std::vector<PageRange>> ParsePageRanges(std::string_view text);

// The refusal of `value` when `name` (compared exactly) is one of the
// options above; Ok for a good value or another option.
Status CheckStageOption(std::string_view name, const char* value);

// The first refusal among the options above, each looked up by its name
// (null: not given), in the order num-copies, page-ranges, page-set,
// outputorder, OutputOrder, number-up, multiple-document-handling; Ok when
// there is none.
Status CheckStageOptions(const std::function<const char*(const char* name)>& lookup);

}  // namespace orvex

#endif  // ORVEX_CONFIG_PAGE_OPTIONS_H_
