/*
 * Turns option texts into page choices and checks both outcomes of the parsers: each returns a
 * variant that holds either the parsed value or a StageError with the full message.
 * ParsePageRanges is tried alone first, then ParsePageOptions, whose texts come in the order
 * ranges, set, output order, number-up. The last test skips the parsers and fills PageOptions by
 * hand to check which pages and sheets it selects.
 */
#include "programs/pstops/page_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvex::pstops {
namespace {

// An open end becomes INT_MAX and an open start becomes 1, so "7-" is {7, INT_MAX} and "-4" is {1,
// 4}. Empty pieces between separators are dropped: "2,,4" gives two ranges.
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
  };
  for (const Case& c : cases) {
    auto parsed = ParsePageRanges(c.text);
    // The assertion has to come before std::get, which throws when the variant holds the other
    // alternative.
    ASSERT_TRUE(std::holds_alternative<std::vector<PageRange>>(parsed)) << c.text;
    EXPECT_EQ(std::get<std::vector<PageRange>>(parsed), c.ranges) << c.text;
  }
}

// The message quotes the failing piece, not the whole text: "3 x" complains about "x". A number
// too large for an int, as in "1-99999999999", is refused rather than cut to INT_MAX.
TEST(PageRangesTest, RefusedTexts) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "page-ranges: no page range given"},
      {" , ", "page-ranges: no page range given"},
      {"0", "page-ranges: \"0\" is not a page number or range (like 3, 1-5 or 7-)"},
      {"5-2", "page-ranges: \"5-2\" ends before it starts"},
      {"-", "page-ranges: \"-\" names no page"},
      {"1-2-3", "page-ranges: \"1-2-3\" is not a page number or range (like 3, 1-5 or 7-)"},
      {"two", "page-ranges: \"two\" is not a page number or range (like 3, 1-5 or 7-)"},
      {"1-99999999999", "page-ranges: \"1-99999999999\" is not a page number or range (like 3, 1-5 or 7-)"},
      {"3 x", "page-ranges: \"x\" is not a page number or range (like 3, 1-5 or 7-)"},
  };
  for (const Case& c : cases) {
    auto parsed = ParsePageRanges(c.text);
    ASSERT_TRUE(std::holds_alternative<StageError>(parsed)) << c.text;
    EXPECT_EQ(std::get<StageError>(parsed).message, c.message);
  }
}

TEST(PageOptionsTest, ValuesAndRefusals) {
  auto parse = [](PageOptionTexts texts) { return ParsePageOptions(texts); };
  // Texts left out of the braces are null, and null means the option was not given.
  PageOptions none = std::get<PageOptions>(parse({}));
  EXPECT_TRUE(none.IsPlain());

  // Keywords match in any letter case here: "EVEN" and "Reverse" are accepted.
  PageOptions all = std::get<PageOptions>(parse({"2-3", "EVEN", "Reverse", "4"}));
  EXPECT_EQ(all.ranges, (std::vector<PageRange>{{2, 3}}));
  EXPECT_EQ(all.set, PageSet::Even);
  EXPECT_TRUE(all.reverse);
  EXPECT_EQ(all.numberUp, 4);
  EXPECT_FALSE(all.IsPlain());

  // Naming the default values outright is as plain as naming nothing.
  PageOptions normal = std::get<PageOptions>(parse({nullptr, "all", "normal", "1"}));
  EXPECT_TRUE(normal.IsPlain());

  struct Refused {
    PageOptionTexts texts;
    const char* message;
  } refused[] = {
      {{nullptr, "odds"}, "page-set: \"odds\" is not odd, even or all"},
      {{nullptr, nullptr, "backwards"}, "outputorder: \"backwards\" is not normal or reverse"},
      {{nullptr, nullptr, nullptr, "6"}, "number-up: \"6\" is not 1, 2 or 4"},
      {{nullptr, nullptr, nullptr, "2x"}, "number-up: \"2x\" is not 1, 2 or 4"},
      {{"x"}, "page-ranges: \"x\" is not a page number or range (like 3, 1-5 or 7-)"},
  };
  for (const Refused& r : refused) {
    auto parsed = parse(r.texts);
    ASSERT_TRUE(std::holds_alternative<StageError>(parsed)) << r.message;
    EXPECT_EQ(std::get<StageError>(parsed).message, r.message);
  }
}

TEST(PageOptionsTest, Selection) {
  PageOptions options;
  options.ranges = {{2, 3}, {6, INT_MAX}};
  std::string pages;
  // One digit per page makes a wrong page visible at its place: pages 2, 3 and 6 to 8 give
  // "01100111".
  for (int page = 1; page <= 8; ++page) pages += options.SelectsPage(page) ? '1' : '0';
  EXPECT_EQ(pages, "01100111");

  options.set = PageSet::Odd;
  EXPECT_TRUE(options.SelectsSheet(1));
  EXPECT_FALSE(options.SelectsSheet(2));
  options.set = PageSet::Even;
  EXPECT_FALSE(options.SelectsSheet(1));
  EXPECT_TRUE(options.SelectsSheet(2));
}

}  // namespace
}  // namespace orvex::pstops
