// The job options that the PostScript stage acts on itself: the copy count
// (num-copies) and the page options, which pages of a document are printed
// (page-ranges, page-set), in which order (outputorder), how many on one
// sheet and where (number-up, number-up-layout), turned (orientation-
// requested, landscape), scaled to the printable area (fit-to-page),
// mirrored, framed (page-border) and labelled (page-label). This module owns their syntax and meaning and knows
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

// number-up-layout: in which order the pages fill a sheet's grid, as it is
// read. lrtb (the default) is left to right, rows top to bottom; tblr top
// to bottom, columns left to right; and so on.
struct NumberUpLayout {
  bool columnsFirst = false;  // tb.. and bt..: a column fills before the next
  bool rightToLeft = false;
  bool bottomToTop = false;

  bool operator==(const NumberUpLayout&) const = default;
};

enum class PageBorder { None, Single, SingleThick, Double, DoubleThick };

struct PageOptions {
  std::vector<PageRange> ranges;  // empty: every page
  PageSet set = PageSet::All;
  bool reverse = false;
  int numberUp = 1;  // 1, 2, 4, 6, 9 or 16
  NumberUpLayout layout;
  PageBorder border = PageBorder::None;
  // orientation-requested: 3 portrait, 4 landscape (the page turned a
  // quarter to the left), 5 reverse landscape, 6 reverse portrait.
  int orientation = 3;
  // Pages larger than the printable area are scaled down to fit it.
  bool fitToPage = false;
  bool mirror = false;
  // Printed at the top and bottom of every sheet; empty: none.
  std::string label;
  // multiple-document-handling, when the job gives it: whether copies are
  // collated (every value but separate-documents-uncollated-copies).
  std::optional<bool> collate;

  // Whether the document's page `page` (counted from 1) is in the ranges.
  bool SelectsPage(int page) const;
  // Whether output sheet `sheet` (counted from 1) passes page-set.
  bool SelectsSheet(int sheet) const;
  // Whether every page is printed once, in document order, one per sheet,
  // as it is.
  bool IsPlain() const;
  // Whether a page's place, size or surroundings on the sheet change.
  bool ChangesPlacement() const;
};

// The option values as the job gave them; null for an option not given.
struct PageOptionTexts {
  const char* pageRanges = nullptr;
  const char* pageSet = nullptr;
  const char* outputOrder = nullptr;
  const char* numberUp = nullptr;
  const char* documentHandling = nullptr;
  const char* numberUpLayout = nullptr;
  const char* pageBorder = nullptr;
  const char* orientation = nullptr;  // orientation-requested
  const char* landscape = nullptr;    // the same as orientation-requested=4, which wins
  const char* fitToPage = nullptr;
  const char* mirror = nullptr;
  const char* pageLabel = nullptr;
  // OutputOrder, the PPD's spelling of outputorder; outputorder wins.
  const char* ppdOutputOrder = nullptr;

  // Each text looked up by its option's name, ppdOutputOrder as
  // "OutputOrder"; `lookup` returns null for an option not given.
  static PageOptionTexts Find(const std::function<const char*(const char* name)>& lookup);
};

// A value that the stage cannot act on is refused with Status::Never and
// the line "name=value: reason" (reason a phrase such as `not odd, even or
// all`); control bytes in it are written as octal escapes (\ooo), so a
// value cannot break a log into lines.

// num-copies: a decimal number from 1 to kMaxCopies.
Result<int> ParseCopies(const char* text);

// page-ranges: ranges "N", "N-M", "N-" or "-M", separated by commas or white
// space (job option strings turn commas into blanks). page-set: odd, even or
// all; outputorder and OutputOrder: normal or reverse; number-up: 1, 2, 4,
// 6, 9 or 16; multiple-document-handling: separate-documents-collated-
// copies, separate-documents-uncollated-copies, single-document or
// single-document-new-sheet; number-up-layout: lrtb, lrbt, rltb, rlbt,
// tblr, tbrl, btlr or btrl; page-border: none, single, single-thick, double
// or double-thick; orientation-requested: 3 to 6; landscape, fit-to-page
// and mirror: true, false, yes, no, on or off; page-label: any text. Words
// compare without regard to case.
Result<PageOptions> ParsePageOptions(const PageOptionTexts& texts);

Result<std::vector<PageRange>> ParsePageRanges(std::string_view text);

// The refusal of `value` when `name` (compared exactly) is one of the
// options above; Ok for a good value or another option.
Status CheckStageOption(std::string_view name, const char* value);

// The first refusal among the options above, each looked up by its name
// (null: not given), in the order num-copies, page-ranges, page-set,
// outputorder, OutputOrder, number-up, multiple-document-handling,
// number-up-layout, page-border, orientation-requested, landscape,
// fit-to-page, mirror; Ok when there is none.
Status CheckStageOptions(const std::function<const char*(const char* name)>& lookup);

}  // namespace orvex

#endif  // ORVEX_CONFIG_PAGE_OPTIONS_H_
