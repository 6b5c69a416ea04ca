/*
 * Turns the texts of the page options into checked values and answers which pages and sheets they
 * select. ParsePageOptions goes through the texts one by one and stops at the first it cannot
 * accept, returning an error that quotes the offending word; page ranges go through
 * ParsePageRanges, which cuts the list into words for ParseRange. The results are plain values
 * that the query methods only read.
 */
#include "programs/pstops/page_options.h"

#include <strings.h>

#include <charconv>

namespace orvex::pstops {
namespace {

bool IsSeparator(char c) { return c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A page number at the front of `text`, which it consumes.
bool TakeNumber(std::string_view& text, int* number) {
  // from_chars takes no leading blank or plus sign and reports overflow as an error. It does read
  // a minus sign, so in "1--5" the second number comes out as -5 and fails the test for at least
  // 1.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *number);
  if (error != std::errc() || *number < 1) return false;
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  return true;
}

// Expects a word that is not empty. "3" becomes 3 to 3 and "1-5" becomes 1 to 5; in "-5" or "7-"
// the open end keeps the value PageRange starts with. "3x" is refused for what follows the number,
// "5-3" for its order.
std::variant<PageRange, StageError> ParseRange(std::string_view word) {
  auto refuse = [&](const char* why) {
    return StageError{"page-ranges: \"" + std::string(word) + "\" " + why};
  };
  std::string_view rest = word;
  PageRange range;
  if (!rest.empty() && rest.front() != '-' && !TakeNumber(rest, &range.first)) {
    return refuse("is not a page number or range (like 3, 1-5 or 7-)");
  }
  if (rest.empty()) {
    range.last = range.first;
    return range;
  }
  if (rest.front() != '-') return refuse("is not a page number or range (like 3, 1-5 or 7-)");
  rest.remove_prefix(1);
  if (word.front() == '-' && rest.empty()) return refuse("names no page");
  if (!rest.empty() && (!TakeNumber(rest, &range.last) || !rest.empty())) {
    return refuse("is not a page number or range (like 3, 1-5 or 7-)");
  }
  if (range.last < range.first) return refuse("ends before it starts");
  return range;
}

bool Is(const char* text, const char* word) { return strcasecmp(text, word) == 0; }

}  // namespace

// No ranges means every page. Otherwise one matching range is enough, so overlapping, repeated or
// unordered ranges do no harm.
bool PageOptions::SelectsPage(int page) const {
  if (ranges.empty()) return true;
  for (const PageRange& range : ranges) {
    if (page >= range.first && page <= range.last) return true;
  }
  return false;
}

bool PageOptions::SelectsSheet(int sheet) const {
  switch (set) {
    case PageSet::Odd: return sheet % 2 == 1;
    case PageSet::Even: return sheet % 2 == 0;
    case PageSet::All: break;
  }
  return true;
}

// True only when no page or sheet is left out, the order is kept and each sheet side carries a
// single page.
bool PageOptions::IsPlain() const {
  return ranges.empty() && set == PageSet::All && !reverse && numberUp == 1;
}

std::variant<std::vector<PageRange>, StageError> ParsePageRanges(std::string_view text) {
  std::vector<PageRange> ranges;
  size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && IsSeparator(text[pos])) ++pos;
    size_t end = pos;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    // Only separators were left, as after a trailing comma. Since blanks separate too, "1 - 5" is
    // three words, and the lone dash is refused.
    if (end == pos) break;
    auto range = ParseRange(text.substr(pos, end - pos));
    if (auto* error = std::get_if<StageError>(&range)) return *error;
    ranges.push_back(std::get<PageRange>(range));
    pos = end;
  }
  if (ranges.empty()) return StageError{"page-ranges: no page range given"};
  return ranges;
}

// A null text leaves its option as PageOptions initialises it, while a text that is present must
// be valid. Words are compared without regard to case.
std::variant<PageOptions, StageError> ParsePageOptions(const PageOptionTexts& texts) {
  PageOptions options;
  if (texts.pageRanges) {
    auto ranges = ParsePageRanges(texts.pageRanges);
    if (auto* error = std::get_if<StageError>(&ranges)) return *error;
    options.ranges = std::move(std::get<std::vector<PageRange>>(ranges));
  }
  if (const char* set = texts.pageSet) {
    if (Is(set, "odd")) {
      options.set = PageSet::Odd;
    } else if (Is(set, "even")) {
      options.set = PageSet::Even;
    } else if (!Is(set, "all")) {
      return StageError{"page-set: \"" + std::string(set) + "\" is not odd, even or all"};
    }
  }
  if (const char* order = texts.outputOrder) {
    if (Is(order, "reverse")) {
      options.reverse = true;
    } else if (!Is(order, "normal")) {
      return StageError{"outputorder: \"" + std::string(order) + "\" is not normal or reverse"};
    }
  }
  if (const char* up = texts.numberUp) {
    if (Is(up, "1") || Is(up, "2") || Is(up, "4")) {
      // One digit is enough because the comparisons cover the whole text: "4" gives 4, while "12"
      // never gets here.
      options.numberUp = up[0] - '0';
    } else {
      return StageError{"number-up: \"" + std::string(up) + "\" is not 1, 2 or 4"};
    }
  }
  return options;
}

}  // namespace orvex::pstops
