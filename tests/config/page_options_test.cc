/*
 * Holds the page option parsers to exact results: a good text must give the expected values, and a
 * bad one a Status::Never whose line is compared word for word. Texts go through ParsePageRanges,
 * ParsePageOptions or ParseCopies, and a hand-built PageOptions is then asked which pages and
 * sheets it selects. The last two tests send option names and values through CheckStageOption and
 * CheckStageOptions, which must refuse in the same words as the parsers. A reworded message
 * therefore has to be changed in several tables. The tests share no state and can run in any
 * order.
 */
#include "config/page_options.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace orvex {
namespace {

// A range holds both of its ends, so a single page has them equal. An open end is filled in while
// parsing: "7-" runs to INT_MAX and "-4" starts at page 1. Repeated separators add no range, so
// "2,,4" gives two.
TEST(PageRangesTest, Syntax) {
  struct Case {
    const char* text;
    std::vector<PageRange> ranges;
  } cases[] = {
      {"3", {{3, 3}}},
      {"1-5", {{1, 5}}},
      {"7-", {{7, INT_MAX}}},
      {"-4", {{1, 4}}},
      // Commas and the blanks -Z turns them into both separate ranges.
      {"1-3,5,9-", {{1, 3}, {5, 5}, {9, INT_MAX}}},
      {" 1-3  5\t", {{1, 3}, {5, 5}}},
      {"2,,4", {{2, 2}, {4, 4}}},
      {"2147483647", {{INT_MAX, INT_MAX}}},
  };
  for (const Case& c : cases) {
    Result<std::vector<PageRange>> parsed = ParsePageRanges(c.text);
    // The assertion leaves the test on a failed parse, before the next line reads a value that is
    // not there.
    ASSERT_TRUE(parsed.ok()) << c.text;
    EXPECT_EQ(*parsed, c.ranges) << c.text;
  }
}

// The line repeats the whole text after the option's name, then quotes just the piece at fault: in
// "3 x" the 3 is fine and "x" is blamed. Form is judged before size, so "1--99999999999" is
// refused as no range although its number is too large as well.
TEST(PageRangesTest, RefusedTexts) {
  struct Case {
    const char* text;
    const char* line;
  } cases[] = {
      {"", "page-ranges=: no page range given"},
      {" , ", "page-ranges= , : no page range given"},
      {"0", "page-ranges=0: \"0\" is not a page number or range (like 3, 1-5 or 7-)"},
      {"5-2", "page-ranges=5-2: \"5-2\" ends before it starts"},
      {"-", "page-ranges=-: \"-\" names no page"},
      {"1-2-3", "page-ranges=1-2-3: \"1-2-3\" is not a page number or range (like 3, 1-5 or 7-)"},
      {"abc", "page-ranges=abc: \"abc\" is not a page number or range (like 3, 1-5 or 7-)"},
      {"1-99999999999", "page-ranges=1-99999999999: \"1-99999999999\" names a page beyond 2147483647"},
      {"99999999999-", "page-ranges=99999999999-: \"99999999999-\" names a page beyond 2147483647"},
      {"1--99999999999",
       "page-ranges=1--99999999999: \"1--99999999999\" is not a page number or range (like 3, 1-5 or 7-)"},
      {"3 x", "page-ranges=3 x: \"x\" is not a page number or range (like 3, 1-5 or 7-)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParsePageRanges(c.text).status(), Status::Never(c.line)) << c.text;
  }
}

TEST(PageOptionsTest, ValuesAndRefusals) {
  // A null text stands for an option that was not given, so a call fills in what it needs and
  // leaves the rest at null.
  auto parse = [](PageOptionTexts texts) { return ParsePageOptions(texts); };
  PageOptions none = parse({}).value();
  EXPECT_TRUE(none.IsPlain());

  // Filled by position: ranges, page set, output order, pages per sheet. Keywords match in any
  // case, as "EVEN" and "Reverse" show.
  PageOptions all = parse({"2-3", "EVEN", "Reverse", "4"}).value();
  EXPECT_EQ(all.ranges, (std::vector<PageRange>{{2, 3}}));
  EXPECT_EQ(all.set, PageSet::Even);
  EXPECT_TRUE(all.reverse);
  EXPECT_EQ(all.numberUp, 4);
  EXPECT_FALSE(all.IsPlain());

  // Spelling out the defaults is the same as giving nothing: the options still count as plain.
  PageOptions normal = parse({nullptr, "all", "normal", "1"}).value();
  EXPECT_TRUE(normal.IsPlain());

  // The PPD's spelling of the order, which the package's own overrides.
  EXPECT_TRUE(parse({.ppdOutputOrder = "Reverse"})->reverse);
  EXPECT_FALSE(parse({.outputOrder = "normal", .ppdOutputOrder = "Reverse"})->reverse);
  EXPECT_TRUE(parse({.outputOrder = "reverse", .ppdOutputOrder = "Normal"})->reverse);
  EXPECT_FALSE(parse({}).value().collate);
  EXPECT_EQ(parse({.documentHandling = "separate-documents-collated-copies"})->collate, true);
  EXPECT_EQ(parse({.documentHandling = "Single-Document"})->collate, true);
  EXPECT_EQ(parse({.documentHandling = "separate-documents-uncollated-copies"})->collate, false);

  // Placement on the sheet.
  for (const char* up : {"1", "2", "4", "6", "9", "16"}) EXPECT_EQ(parse({.numberUp = up})->numberUp, std::stoi(up));
  // The three flags can be read off the text: the first is set when it starts with a vertical
  // direction (tb or bt), the second when it contains rl, the third when it contains bt. So "btlr"
  // gives true, false, true.
  struct LayoutCase {
    const char* text;
    NumberUpLayout layout;
  } layouts[] = {
      {"lrtb", {false, false, false}}, {"lrbt", {false, false, true}}, {"rltb", {false, true, false}},
      {"RLBT", {false, true, true}},   {"tblr", {true, false, false}}, {"tbrl", {true, true, false}},
      {"btlr", {true, false, true}},   {"btrl", {true, true, true}},
  };
  for (const LayoutCase& c : layouts) EXPECT_EQ(parse({.numberUpLayout = c.text})->layout, c.layout) << c.text;
  EXPECT_EQ(parse({.pageBorder = "double-thick"})->border, PageBorder::DoubleThick);
  EXPECT_EQ(parse({.pageBorder = "None"})->border, PageBorder::None);
  // landscape is stored as an orientation number, 4 for true and 3 for false, in the same field
  // orientation-requested fills. That is why the two can conflict and one has to take precedence.
  EXPECT_EQ(parse({.landscape = "true"})->orientation, 4);
  EXPECT_EQ(parse({.landscape = "no"})->orientation, 3);
  EXPECT_EQ(parse({.orientation = "3", .landscape = "true"})->orientation, 3) << "orientation-requested wins";
  EXPECT_EQ(parse({.orientation = "6"})->orientation, 6);
  EXPECT_TRUE(parse({.fitToPage = "yes"})->fitToPage);
  EXPECT_FALSE(parse({.mirror = "off"})->mirror);
  // The label is kept byte for byte, control byte included; parsing neither escapes nor refuses
  // it.
  EXPECT_EQ(parse({.pageLabel = "(Secret) \x01"})->label, "(Secret) \x01");
  // One of these options alone is enough to change the placement, and options that change it must
  // not pass as plain.
  for (PageOptionTexts placed : {PageOptionTexts{.numberUp = "9"}, PageOptionTexts{.pageBorder = "single"},
                                 PageOptionTexts{.landscape = "true"}, PageOptionTexts{.fitToPage = "true"},
                                 PageOptionTexts{.mirror = "true"}, PageOptionTexts{.pageLabel = "x"}}) {
    EXPECT_TRUE(parse(placed)->ChangesPlacement());
    EXPECT_FALSE(parse(placed)->IsPlain());
  }
  // Reversing the order moves no page on its sheet, and an orientation of 3 or a false fit-to-page
  // asks for what already holds.
  EXPECT_FALSE(parse({.outputOrder = "reverse", .orientation = "3", .fitToPage = "false"})->ChangesPlacement());

  // Values must match as a whole: "2x", "34" and "lrt" are refused although a valid value begins
  // the same way. The line names the option the text came from, so the PPD's order is reported as
  // OutputOrder and the package's as outputorder.
  struct Refused {
    PageOptionTexts texts;
    const char* line;
  } refused[] = {
      {{nullptr, "odds"}, "page-set=odds: not odd, even or all"},
      {{nullptr, nullptr, "backwards"}, "outputorder=backwards: not normal or reverse"},
      {{nullptr, nullptr, nullptr, "8"}, "number-up=8: not 1, 2, 4, 6, 9 or 16"},
      {{nullptr, nullptr, nullptr, "2x"}, "number-up=2x: not 1, 2, 4, 6, 9 or 16"},
      {{"x"}, "page-ranges=x: \"x\" is not a page number or range (like 3, 1-5 or 7-)"},
      {{.ppdOutputOrder = "Backwards"}, "OutputOrder=Backwards: not normal or reverse"},
      {{.numberUpLayout = "lrlr"}, "number-up-layout=lrlr: not lrtb, lrbt, rltb, rlbt, tblr, tbrl, btlr or btrl"},
      {{.numberUpLayout = "lrt"}, "number-up-layout=lrt: not lrtb, lrbt, rltb, rlbt, tblr, tbrl, btlr or btrl"},
      {{.pageBorder = "triple"}, "page-border=triple: not none, single, single-thick, double or double-thick"},
      {{.orientation = "7"}, "orientation-requested=7: not 3, 4, 5 or 6"},
      {{.orientation = "34"}, "orientation-requested=34: not 3, 4, 5 or 6"},
      {{.landscape = "sideways"}, "landscape=sideways: not true or false"},
      {{.fitToPage = "2"}, "fit-to-page=2: not true or false"},
      {{.mirror = ""}, "mirror=: not true or false"},
      {{.documentHandling = "collated"},
       "multiple-document-handling=collated: not separate-documents-collated-copies, "
       "separate-documents-uncollated-copies, single-document or single-document-new-sheet"},
  };
  for (const Refused& r : refused) {
    EXPECT_EQ(parse(r.texts).status(), Status::Never(r.line));
  }
}

TEST(PageOptionsTest, Selection) {
  PageOptions options;
  options.ranges = {{2, 3}, {6, INT_MAX}};
  std::string pages;
  // One digit per page, from page 1: the range 2-3 sets the second and third, and the open range
  // from 6 sets the last three.
  for (int page = 1; page <= 8; ++page) pages += options.SelectsPage(page) ? '1' : '0';
  EXPECT_EQ(pages, "01100111");

  // The page set works on sheet numbers, apart from the ranges: sheet 1 is selected here although
  // no range contains page 1.
  options.set = PageSet::Odd;
  EXPECT_TRUE(options.SelectsSheet(1));
  EXPECT_FALSE(options.SelectsSheet(2));
  options.set = PageSet::Even;
  EXPECT_FALSE(options.SelectsSheet(1));
  EXPECT_TRUE(options.SelectsSheet(2));
}

// Both limits are tried from inside and outside: 1 and 9999 pass, 0 and 10000 do not. The text
// must be the number alone, so a leading blank or trailing letter is refused, and a number too
// large for an int gets the same line instead of wrapping around.
TEST(CopiesTest, OneToTheMost) {
  for (const char* good : {"1", "2", "9999"}) {
    Result<int> parsed = ParseCopies(good);
    ASSERT_TRUE(parsed.ok()) << good;
    EXPECT_EQ(*parsed, std::stoi(good));
  }
  for (const char* bad : {"0", "10000", "2x", "", "-1", " 2", "99999999999"}) {
    EXPECT_EQ(ParseCopies(bad).status(), Status::Never("num-copies=" + std::string(bad) + ": not a number from 1 to 9999"));
  }
}

// What the filter and opp-lpr ask before a job starts: each option by
// name, the values the stage would refuse, and nothing else.
TEST(StageOptionCheckTest, RefusesWhatTheStageRefuses) {
  struct Case {
    const char* name;
    const char* value;
    const char* line;  // null: accepted
  } cases[] = {
      {"page-ranges", "abc", "page-ranges=abc: \"abc\" is not a page number or range (like 3, 1-5 or 7-)"},
      {"page-ranges", "1-99999999999", "page-ranges=1-99999999999: \"1-99999999999\" names a page beyond 2147483647"},
      {"page-ranges", "1-3,5", nullptr},
      {"page-set", "sideways", "page-set=sideways: not odd, even or all"},
      {"page-set", "ODD", nullptr},
      {"outputorder", "", "outputorder=: not normal or reverse"},
      {"outputorder", "reverse", nullptr},
      {"number-up", "3", "number-up=3: not 1, 2, 4, 6, 9 or 16"},
      {"number-up", "2", nullptr},
      {"num-copies", "0", "num-copies=0: not a number from 1 to 9999"},
      {"num-copies", "12", nullptr},
      {"OutputOrder", "Reverse", nullptr},
      {"OutputOrder", "face-down", "OutputOrder=face-down: not normal or reverse"},
      {"multiple-document-handling", "separate-documents-collated-copies", nullptr},
      {"number-up", "16", nullptr},
      {"number-up-layout", "btrl", nullptr},
      {"number-up-layout", "x", "number-up-layout=x: not lrtb, lrbt, rltb, rlbt, tblr, tbrl, btlr or btrl"},
      {"page-border", "single", nullptr},
      {"orientation-requested", "2", "orientation-requested=2: not 3, 4, 5 or 6"},
      {"landscape", "true", nullptr},
      {"fit-to-page", "maybe", "fit-to-page=maybe: not true or false"},
      {"mirror", "true", nullptr},
      {"page-label", "anything at all", nullptr},
      // Names compare exactly, as in the option lists.
      {"Page-Ranges", "abc", nullptr},
      {"copies-x", "abc", nullptr},
      {"media", "abc", nullptr},
      // A value cannot break the report into lines.
      {"page-set", "odd\n%%Page: 1 1\x01", "page-set=odd\\012%%Page: 1 1\\001: not odd, even or all"},
  };
  for (const Case& c : cases) {
    // The last case shows the escaping: byte 10 is reported as \012 and byte 1 as \001, in octal.
    const Status refusal = CheckStageOption(c.name, c.value);
    EXPECT_EQ(refusal, c.line ? Status::Never(c.line) : Status::Ok()) << c.name << "=" << c.value;
  }
}

TEST(StageOptionCheckTest, LooksUpEveryOptionInOrder) {
  std::map<std::string, std::string> options;
  // Captures the map by reference, so later changes to it are seen by the next check. The pointer
  // returned belongs to the map's string and holds only until that entry is changed or removed.
  auto lookup = [&](const char* name) -> const char* {
    auto found = options.find(name);
    return found == options.end() ? nullptr : found->second.c_str();
  };
  EXPECT_TRUE(CheckStageOptions(lookup).ok());
  // media is no option the check knows, so its presence must not matter.
  options = {{"page-ranges", "2-"}, {"page-set", "even"}, {"outputorder", "normal"}, {"number-up", "4"},
             {"num-copies", "3"}, {"media", "A4"}};
  EXPECT_TRUE(CheckStageOptions(lookup).ok());

  // Two values are bad now but one line comes back: page-set is looked up before number-up, and
  // the first refusal ends the check.
  options["number-up"] = "5";
  options["page-set"] = "none";
  EXPECT_EQ(CheckStageOptions(lookup), Status::Never("page-set=none: not odd, even or all"));
  // With a third bad value num-copies is the one reported, which puts it ahead of page-set.
  // Reordering the lookups would change these lines.
  options["num-copies"] = "many";
  EXPECT_EQ(CheckStageOptions(lookup), Status::Never("num-copies=many: not a number from 1 to 9999"));
}

}  // namespace
}  // namespace orvex
