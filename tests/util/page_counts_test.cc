/*
 * Checks the one-line text that carries page counts, written and read back, and the arithmetic
 * that turns sides and copies into sheets and impressions.
 */
#include "util/page_counts.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

TEST(PageCountsTest, LineSaysTheCountsAndOnlyThem) {
  struct Case {
    std::optional<PageCounts> counts;
    const char* line;
  } cases[] = {
      {PageCounts{3, 2, 2, 4}, "pages=3 copies=2 sheets=2 impressions=4\n"},
      {PageCounts{0, 1, 0, 0}, "pages=0 copies=1 sheets=0 impressions=0\n"},
      {std::nullopt, "not-counted\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StageCountsLine(c.counts), c.line);
    // Starting from counts that no case uses shows that the parser really assigns, also when it
    // has to store nullopt.
    std::optional<PageCounts> read = PageCounts{9, 9, 9, 9};
    ASSERT_TRUE(ParseStageCountsLine(c.line, &read)) << c.line;
    EXPECT_EQ(read, c.counts) << c.line;
  }

  // The match is strict: fields missing, added, reordered, negative or with trailing characters
  // are refused, as is a second line.
  const char* const not_lines[] = {
      "",
      "pages=3 copies=2 sheets=2\n",
      "pages=3 copies=2 sheets=2 impressions=4 bytes=9\n",
      "pages=-3 copies=2 sheets=2 impressions=4\n",
      "copies=2 pages=3 sheets=2 impressions=4\n",
      "pages=3x copies=2 sheets=2 impressions=4\n",
      "pages=3 copies=2 sheets=2 impressions=",
      "not-counted\nnot-counted\n",
  };
  for (const char* line : not_lines) {
    // A refused line must leave the caller's value as it was, so the nines have to survive.
    std::optional<PageCounts> read = PageCounts{9, 9, 9, 9};
    EXPECT_FALSE(ParseStageCountsLine(line, &read)) << line;
    EXPECT_EQ(read, (PageCounts{9, 9, 9, 9})) << line;
  }
}

TEST(PageCountsTest, CopiesAndTwoSidedPrinting) {
  EXPECT_EQ(CountCopies(3, 3, 2, false), (PageCounts{3, 2, 6, 6}));
  // Each copy starts on a sheet of its own: an odd side leaves a blank back.
  EXPECT_EQ(CountCopies(3, 3, 2, true), (PageCounts{3, 2, 4, 6}));
  // Two sides fill one sheet, so two copies take 2 sheets and 2 * 2 = 4 impressions.
  EXPECT_EQ(CountCopies(3, 2, 2, true), (PageCounts{3, 2, 2, 4}));
  EXPECT_EQ(CountCopies(0, 0, 5, true), (PageCounts{0, 5, 0, 0}));
}

}  // namespace
}  // namespace orvex
