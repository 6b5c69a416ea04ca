#include "config/page_options.h"

#include <strings.h>

#include <charconv>
#include <cstdio>
#include <utility>

namespace orvex {
namespace {

constexpr const char* kNumCopies = "num-copies";
constexpr const char* kPageRanges = "page-ranges";
constexpr const char* kPageSet = "page-set";
constexpr const char* kOutputOrder = "outputorder";
constexpr const char* kPpdOutputOrder = "OutputOrder";
constexpr const char* kNumberUp = "number-up";
constexpr const char* kDocumentHandling = "multiple-document-handling";

// "name=value: reason" as one line, control bytes written as octal escapes.
Status Refuse(std::string_view name, std::string_view value, std::string_view reason) {
  std::string line(name);
  line += '=';
  line += value;
  line += ": ";
  line += reason;
  std::string shown;
  for (char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", byte);
      shown += escape;
    } else {
      shown += c;
    }
  }
  return Status::Never(std::move(shown));
}

bool IsSeparator(char c) { return c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

enum class NumberRead { kOk, kNotANumber, kTooLarge };

// A page number at the front of `text`, which it consumes when it is one.
NumberRead TakeNumber(std::string_view& text, int* number) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *number);
  if (error == std::errc::result_out_of_range && text.front() != '-') return NumberRead::kTooLarge;
  if (error != std::errc() || *number < 1) return NumberRead::kNotANumber;
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  return NumberRead::kOk;
}

Result<PageRange> ParseRange(std::string_view whole, std::string_view word) {
  auto refuse = [&](const std::string& why) { return Refuse(kPageRanges, whole, "\"" + std::string(word) + "\" " + why); };
  auto refuseNumber = [&](NumberRead read) {
    return read == NumberRead::kTooLarge ? refuse("names a page beyond " + std::to_string(INT_MAX))
                                         : refuse("is not a page number or range (like 3, 1-5 or 7-)");
  };
  std::string_view rest = word;
  PageRange range;
  if (!rest.empty() && rest.front() != '-') {
    if (NumberRead read = TakeNumber(rest, &range.first); read != NumberRead::kOk) return refuseNumber(read);
  }
  if (rest.empty()) {
    range.last = range.first;
    return range;
  }
  if (rest.front() != '-') return refuseNumber(NumberRead::kNotANumber);
  rest.remove_prefix(1);
  if (word.front() == '-' && rest.empty()) return refuse("names no page");
  if (!rest.empty()) {
    if (NumberRead read = TakeNumber(rest, &range.last); read != NumberRead::kOk) return refuseNumber(read);
    if (!rest.empty()) return refuseNumber(NumberRead::kNotANumber);
  }
  if (range.last < range.first) return refuse("ends before it starts");
  return range;
}

bool Is(const char* text, const char* word) { return strcasecmp(text, word) == 0; }

}  // namespace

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

bool PageOptions::IsPlain() const {
  return ranges.empty() && set == PageSet::All && !reverse && numberUp == 1;
}

Result<int> ParseCopies(const char* text) {
  std::string_view copies = text;
  int number = 0;
  auto [end, error] = std::from_chars(copies.data(), copies.data() + copies.size(), number);
  if (error != std::errc() || end != copies.data() + copies.size() || number < 1 || number > kMaxCopies) {
    return Refuse(kNumCopies, text, "not a number from 1 to " + std::to_string(kMaxCopies));
  }
  return number;
}

Result<std::vector<PageRange>> ParsePageRanges(std::string_view text) {
  std::vector<PageRange> ranges;
  size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && IsSeparator(text[pos])) ++pos;
    size_t end = pos;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    if (end == pos) break;
    Result<PageRange> range = ParseRange(text, text.substr(pos, end - pos));
    if (!range.ok()) return range.status();
    ranges.push_back(*range);
    pos = end;
  }
  if (ranges.empty()) return Refuse(kPageRanges, text, "no page range given");
  return ranges;
}

Result<PageOptions> ParsePageOptions(const PageOptionTexts& texts) {
  PageOptions options;
  if (texts.pageRanges) {
    Result<std::vector<PageRange>> ranges = ParsePageRanges(texts.pageRanges);
    if (!ranges.ok()) return ranges.status();
    options.ranges = std::move(ranges).value();
  }
  if (const char* set = texts.pageSet) {
    if (Is(set, "odd")) {
      options.set = PageSet::Odd;
    } else if (Is(set, "even")) {
      options.set = PageSet::Even;
    } else if (!Is(set, "all")) {
      return Refuse(kPageSet, set, "not odd, even or all");
    }
  }
  for (auto [name, order] : {std::pair{kPpdOutputOrder, texts.ppdOutputOrder}, {kOutputOrder, texts.outputOrder}}) {
    if (!order) continue;
    if (Is(order, "reverse")) {
      options.reverse = true;
    } else if (Is(order, "normal")) {
      options.reverse = false;
    } else {
      return Refuse(name, order, "not normal or reverse");
    }
  }
  if (const char* up = texts.numberUp) {
    if (Is(up, "1") || Is(up, "2") || Is(up, "4")) {
      options.numberUp = up[0] - '0';
    } else {
      return Refuse(kNumberUp, up, "not 1, 2 or 4");
    }
  }
  if (const char* handling = texts.documentHandling) {
    if (Is(handling, "separate-documents-uncollated-copies")) {
      options.collate = false;
    } else if (Is(handling, "separate-documents-collated-copies") || Is(handling, "single-document") ||
               Is(handling, "single-document-new-sheet")) {
      options.collate = true;
    } else {
      return Refuse(kDocumentHandling, handling,
                    "not separate-documents-collated-copies, separate-documents-uncollated-copies, "
                    "single-document or single-document-new-sheet");
    }
  }
  return options;
}

Status CheckStageOption(std::string_view name, const char* value) {
  if (name == kNumCopies) return ParseCopies(value).status();
  if (name == kPageRanges) return ParsePageOptions({.pageRanges = value}).status();
  if (name == kPageSet) return ParsePageOptions({.pageSet = value}).status();
  if (name == kOutputOrder) return ParsePageOptions({.outputOrder = value}).status();
  if (name == kPpdOutputOrder) return ParsePageOptions({.ppdOutputOrder = value}).status();
  if (name == kNumberUp) return ParsePageOptions({.numberUp = value}).status();
  if (name == kDocumentHandling) return ParsePageOptions({.documentHandling = value}).status();
  return Status::Ok();
}

Status CheckStageOptions(const std::function<const char*(const char* name)>& lookup) {
  for (const char* name :
       {kNumCopies, kPageRanges, kPageSet, kOutputOrder, kPpdOutputOrder, kNumberUp, kDocumentHandling}) {
    if (const char* value = lookup(name)) {
      if (Status refusal = CheckStageOption(name, value); !refusal.ok()) return refusal;
    }
  }
  return Status::Ok();
}

}  // namespace orvex
