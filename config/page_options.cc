/*
 * Turns the text values of the page options into checked settings, refusing a bad value with a
 * message that names the option, the value and the reason. PageOptionTexts::Find gathers the texts
 * through a caller's lookup, and ParsePageOptions converts them into one PageOptions, which then
 * answers which pages and sheets are selected and whether placement changes. A null text means the
 * option is absent. CheckStageOptions sends single values through the same parsers, so a value it
 * accepts is also accepted when the settings are built. The copy count goes through ParseCopies on
 * its own.
 */
#include "config/page_options.h"

#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <tuple>
#include <utility>

namespace orvex {
namespace {

// The names are compared case-sensitively, so outputorder and OutputOrder are two options. They
// also stand in kPackageOptions in job_options.cc; a name added only here would be reported by
// ParseOptionString as having no effect, unless the PPD has it.
constexpr const char* kNumCopies = "num-copies";
constexpr const char* kPageRanges = "page-ranges";
constexpr const char* kPageSet = "page-set";
constexpr const char* kOutputOrder = "outputorder";
constexpr const char* kPpdOutputOrder = "OutputOrder";
constexpr const char* kNumberUp = "number-up";
constexpr const char* kDocumentHandling = "multiple-document-handling";
constexpr const char* kNumberUpLayout = "number-up-layout";
constexpr const char* kPageBorder = "page-border";
constexpr const char* kOrientation = "orientation-requested";
constexpr const char* kLandscape = "landscape";
constexpr const char* kFitToPage = "fit-to-page";
constexpr const char* kMirror = "mirror";
constexpr const char* kPageLabel = "page-label";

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
    // Bytes from 0x80 up pass unchanged, so UTF-8 text stays readable. A newline becomes \012; the
    // largest escaped byte gives \177, so five chars hold the escape and its terminator.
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

// kTooLarge is kept apart from kNotANumber only to give the user a different message.
enum class NumberRead { kOk, kNotANumber, kTooLarge };

// A page number at the front of `text`, which it consumes when it is one.
NumberRead TakeNumber(std::string_view& text, int* number) {
  // from_chars takes no leading blank or plus sign, but it does take a minus, so "-5" parses and
  // is then refused by the test for less than 1. It leaves *number unset on failure, which is why
  // the error is tested first.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *number);
  if (error == std::errc::result_out_of_range && text.front() != '-') return NumberRead::kTooLarge;
  if (error != std::errc() || *number < 1) return NumberRead::kNotANumber;
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  return NumberRead::kOk;
}

// Accepts "3", "1-5", "7-" and "-5". A side left out keeps the value PageRange starts with. The
// caller must pass a word that is not empty, since an empty one would return a range instead of a
// refusal.
Result<PageRange> ParseRange(std::string_view whole, std::string_view word) {
  // The message holds both the whole option value and the failing word: for 1-3,9-7 it quotes
  // "9-7" after the full text.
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
  // Text left after the first number must begin with the hyphen, so "3x" is refused here; "1-5-7"
  // gets past this and fails on what remains after the 5.
  if (rest.front() != '-') return refuseNumber(NumberRead::kNotANumber);
  rest.remove_prefix(1);
  // A lone hyphen has neither side, while "7-" also leaves nothing here but has its first page.
  if (word.front() == '-' && rest.empty()) return refuse("names no page");
  if (!rest.empty()) {
    if (NumberRead read = TakeNumber(rest, &range.last); read != NumberRead::kOk) return refuseNumber(read);
    if (!rest.empty()) return refuseNumber(NumberRead::kNotANumber);
  }
  if (range.last < range.first) return refuse("ends before it starts");
  return range;
}

bool Is(const char* text, const char* word) { return strcasecmp(text, word) == 0; }

// A switch's value; the option parser gives a bare word as "true".
std::optional<bool> Switch(const char* text) {
  for (const char* on : {"true", "yes", "on"}) {
    if (Is(text, on)) return true;
  }
  for (const char* off : {"false", "no", "off"}) {
    if (Is(text, off)) return false;
  }
  return std::nullopt;
}

std::optional<NumberUpLayout> ParseLayout(const char* text) {
  std::string_view word = text;
  if (word.size() != 4) return std::nullopt;
  // Gives the first letter of the matching direction pair, or 0 for none. The letter is enough to
  // tell both the axis and the direction.
  auto pair = [](std::string_view two) -> int {
    for (std::string_view known : {"lr", "rl", "tb", "bt"}) {
      if (strncasecmp(two.data(), known.data(), 2) == 0) return static_cast<int>(known[0]);
    }
    return 0;
  };
  const int first = pair(word.substr(0, 2));
  const int second = pair(word.substr(2, 2));
  const bool firstHorizontal = first == 'l' || first == 'r';
  const bool secondHorizontal = second == 'l' || second == 'r';
  // One pair has to be horizontal and the other vertical, in either order: "lrrl" is refused
  // because it never says how rows follow each other.
  if (!first || !second || firstHorizontal == secondHorizontal) return std::nullopt;
  const int horizontal = firstHorizontal ? first : second;
  const int vertical = firstHorizontal ? second : first;
  // The pair named first is the direction filled first. "btrl" gives 'b' and 'r', so columnsFirst,
  // rightToLeft and bottomToTop are all true; "lrtb" makes all three false.
  return NumberUpLayout{.columnsFirst = !firstHorizontal, .rightToLeft = horizontal == 'r',
                        .bottomToTop = vertical == 'b'};
}

}  // namespace

// Both ends of a range are included. Overlapping or repeated ranges do no harm, because the answer
// is only whether some range holds the page.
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

// Collation and the number-up layout are not considered here.
bool PageOptions::IsPlain() const {
  return ranges.empty() && set == PageSet::All && !reverse && !ChangesPlacement();
}

// Orientation 3 counts as unchanged. The layout is left out because on its own, with one page per
// sheet, it does not make this true.
bool PageOptions::ChangesPlacement() const {
  return numberUp > 1 || border != PageBorder::None || orientation != 3 || fitToPage || mirror || !label.empty();
}

// The text must not be null, and the number must fill it completely: "2x", "+2" and an empty text
// are all refused.
Result<int> ParseCopies(const char* text) {
  std::string_view copies = text;
  int number = 0;
  auto [end, error] = std::from_chars(copies.data(), copies.data() + copies.size(), number);
  if (error != std::errc() || end != copies.data() + copies.size() || number < 1 || number > kMaxCopies) {
    return Refuse(kNumCopies, text, "not a number from 1 to " + std::to_string(kMaxCopies));
  }
  return number;
}

// Keeps the ranges in the order given, duplicates included: "1-3, 7" yields 1 to 3 and 7 to 7. One
// bad word refuses the whole text. Blanks separate words, so "1 - 3" fails on its lone hyphen.
Result<std::vector<PageRange>> ParsePageRanges(std::string_view text) {
  std::vector<PageRange> ranges;
  size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && IsSeparator(text[pos])) ++pos;
    size_t end = pos;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    // Reached when only separators were left, as after the comma in "1-3,".
    if (end == pos) break;
    Result<PageRange> range = ParseRange(text, text.substr(pos, end - pos));
    if (!range.ok()) return range.status();
    ranges.push_back(*range);
    pos = end;
  }
  // An empty list would mean every page to SelectsPage, so a text such as "," must not produce
  // one.
  if (ranges.empty()) return Refuse(kPageRanges, text, "no page range given");
  return ranges;
}

// Stops at the first refused value, in the order of the blocks below. An absent option leaves its
// field as PageOptions initialises it.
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
  // The PPD spelling comes first so that outputorder wins when both are given: OutputOrder=Reverse
  // with outputorder=normal ends as not reversed. Both values still have to be valid.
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
    // Zero marks that nothing matched. The comparison is on the text, so "04" is refused although
    // it equals 4.
    options.numberUp = 0;
    for (int allowed : {1, 2, 4, 6, 9, 16}) {
      if (std::to_string(allowed) == up) options.numberUp = allowed;
    }
    if (options.numberUp == 0) return Refuse(kNumberUp, up, "not 1, 2, 4, 6, 9 or 16");
  }
  if (const char* layout = texts.numberUpLayout) {
    std::optional<NumberUpLayout> parsed = ParseLayout(layout);
    if (!parsed) return Refuse(kNumberUpLayout, layout, "not lrtb, lrbt, rltb, rlbt, tblr, tbrl, btlr or btrl");
    options.layout = *parsed;
  }
  if (const char* border = texts.pageBorder) {
    static constexpr std::pair<const char*, PageBorder> kBorders[] = {
        {"none", PageBorder::None},     {"single", PageBorder::Single}, {"single-thick", PageBorder::SingleThick},
        {"double", PageBorder::Double}, {"double-thick", PageBorder::DoubleThick}};
    auto found = std::find_if(std::begin(kBorders), std::end(kBorders),
                              [&](const auto& known) { return Is(border, known.first); });
    if (found == std::end(kBorders)) {
      return Refuse(kPageBorder, border, "not none, single, single-thick, double or double-thick");
    }
    options.border = found->second;
  }
  // Handled before orientation-requested, which overrides it: landscape=true with
  // orientation-requested=3 ends as 3. A false value leaves the orientation alone.
  if (const char* landscape = texts.landscape) {
    std::optional<bool> on = Switch(landscape);
    if (!on) return Refuse(kLandscape, landscape, "not true or false");
    if (*on) options.orientation = 4;
  }
  if (const char* orientation = texts.orientation) {
    if (std::string_view(orientation).size() != 1 || orientation[0] < '3' || orientation[0] > '6') {
      return Refuse(kOrientation, orientation, "not 3, 4, 5 or 6");
    }
    options.orientation = orientation[0] - '0';
  }
  // Each tuple carries a pointer to the field it sets, so both switches share one check.
  for (auto [name, text, flag] : {std::tuple{kFitToPage, texts.fitToPage, &options.fitToPage},
                                  std::tuple{kMirror, texts.mirror, &options.mirror}}) {
    if (!text) continue;
    std::optional<bool> on = Switch(text);
    if (!on) return Refuse(name, text, "not true or false");
    *flag = *on;
  }
  // Any text is accepted, which is why the checks below have no entry for page-label.
  if (texts.pageLabel) options.label = texts.pageLabel;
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

// Parses the value with only its own field filled in and drops the result. A name not listed
// passes as Ok. For num-copies the value must not be null.
Status CheckStageOption(std::string_view name, const char* value) {
  if (name == kNumCopies) return ParseCopies(value).status();
  if (name == kPageRanges) return ParsePageOptions({.pageRanges = value}).status();
  if (name == kPageSet) return ParsePageOptions({.pageSet = value}).status();
  if (name == kOutputOrder) return ParsePageOptions({.outputOrder = value}).status();
  if (name == kPpdOutputOrder) return ParsePageOptions({.ppdOutputOrder = value}).status();
  if (name == kNumberUp) return ParsePageOptions({.numberUp = value}).status();
  if (name == kDocumentHandling) return ParsePageOptions({.documentHandling = value}).status();
  if (name == kNumberUpLayout) return ParsePageOptions({.numberUpLayout = value}).status();
  if (name == kPageBorder) return ParsePageOptions({.pageBorder = value}).status();
  if (name == kOrientation) return ParsePageOptions({.orientation = value}).status();
  if (name == kLandscape) return ParsePageOptions({.landscape = value}).status();
  if (name == kFitToPage) return ParsePageOptions({.fitToPage = value}).status();
  if (name == kMirror) return ParsePageOptions({.mirror = value}).status();
  return Status::Ok();
}

// Keeps the pointers that the lookup returns, so they all have to stay valid together until
// ParsePageOptions has read them.
PageOptionTexts PageOptionTexts::Find(const std::function<const char*(const char* name)>& lookup) {
  return {
      .pageRanges = lookup(kPageRanges),
      .pageSet = lookup(kPageSet),
      .outputOrder = lookup(kOutputOrder),
      .numberUp = lookup(kNumberUp),
      .documentHandling = lookup(kDocumentHandling),
      .numberUpLayout = lookup(kNumberUpLayout),
      .pageBorder = lookup(kPageBorder),
      .orientation = lookup(kOrientation),
      .landscape = lookup(kLandscape),
      .fitToPage = lookup(kFitToPage),
      .mirror = lookup(kMirror),
      .pageLabel = lookup(kPageLabel),
      .ppdOutputOrder = lookup(kPpdOutputOrder),
  };
}

// Returns the first refusal in list order. Each value is checked before the next lookup, so unlike
// Find this needs only one text to be valid at a time.
Status CheckStageOptions(const std::function<const char*(const char* name)>& lookup) {
  for (const char* name :
       {kNumCopies, kPageRanges, kPageSet, kOutputOrder, kPpdOutputOrder, kNumberUp, kDocumentHandling,
        kNumberUpLayout, kPageBorder, kOrientation, kLandscape, kFitToPage, kMirror}) {
    if (const char* value = lookup(name)) {
      if (Status refusal = CheckStageOption(name, value); !refusal.ok()) return refusal;
    }
  }
  return Status::Ok();
}

}  // namespace orvex
