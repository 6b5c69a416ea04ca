/*
 * Checks lookups of options, choices and marks in a PPD model, and the length limits on its names
 * and texts. The models come from a short description, from hand-filled structures or from an
 * empty object, so the lookups are tried with and without an index. Expected results are compared
 * by address where two entries share a name, because the tests must tell which of them was found.
 */
#include "ppd/model.h"

#include <gtest/gtest.h>

#include "ppd/index.h"
#include "ppd/ppd.h"
#include "tests/ppd/fixture.h"

namespace orvex {
namespace {

// Two groups hold an option "Quality"; "Alpha" sorts first.
const char kTwoGroups[] =
    "*OpenGroup: Zulu\n*OpenUI *Quality/Q: PickOne\n*DefaultQuality: Z\n*Quality Z: \"z\"\n*CloseUI: *Quality\n"
    "*CloseGroup: Zulu\n"
    "*OpenGroup: Alpha\n*OpenUI *Quality/Q: PickMany\n*Quality A: \"a\"\n*Quality B: \"b\"\n*CloseUI: *Quality\n"
    "*OpenUI *PageSize: PickOne\n*PageSize A4: \"a4\"\n*CloseUI: *PageSize\n*CloseGroup: Alpha\n";

TEST(FindPpdOptionTest, CaseAndOrder) {
  auto ppd = test::ReadPpdBody(kTwoGroups);
  ASSERT_NE(ppd, nullptr);
  ASSERT_NE(ppd->index, nullptr);
  PpdOption* pageSize = FindPpdOption(ppd.get(), "pagesize");
  ASSERT_NE(pageSize, nullptr);
  EXPECT_EQ(pageSize->keyword, "PageSize");
  // Zulu's Quality comes first in the text, but groups are sorted after reading, so the lookup
  // must return the one in Alpha. It is at position 1 there because PageSize sorts before it.
  PpdOption* quality = FindPpdOption(ppd.get(), "QUALITY");
  ASSERT_NE(quality, nullptr);
  EXPECT_EQ(quality, &ppd->groups[0].options[1]);
  EXPECT_EQ(ppd->groups[0].text, "Alpha");
  EXPECT_EQ(FindPpdOption(ppd.get(), "Missing"), nullptr);
  EXPECT_EQ(FindPpdOption(ppd.get(), nullptr), nullptr);
  EXPECT_EQ(FindPpdOption(nullptr, "PageSize"), nullptr);

  // The walk of an unindexed model gives the same answers.
  ppd->index.reset();
  // Dropping the index leaves the options where they are, so the earlier pointers still serve for
  // comparison.
  EXPECT_EQ(FindPpdOption(ppd.get(), "quality"), quality);
  EXPECT_EQ(FindPpdOption(ppd.get(), "PAGESIZE"), pageSize);
  EXPECT_EQ(FindPpdOption(ppd.get(), "Missing"), nullptr);
}

TEST(FindPpdChoiceTest, CaseInsensitiveFirstMatch) {
  PpdOption option;
  option.choices.resize(3);
  option.choices[0].name = "a4";
  option.choices[1].name = "A4";
  option.choices[2].name = "Letter";
  // The exact spelling "A4" sits at position 1, but the first match without regard to case wins.
  EXPECT_EQ(FindPpdChoice(&option, "A4"), &option.choices[0]);
  EXPECT_EQ(FindPpdChoice(&option, "LETTER"), &option.choices[2]);
  EXPECT_EQ(FindPpdChoice(&option, "A5"), nullptr);
  EXPECT_EQ(FindPpdChoice(nullptr, "A4"), nullptr);
  EXPECT_EQ(FindPpdChoice(&option, nullptr), nullptr);
}

TEST(MarkedPpdChoiceTest, FirstMarkedOfPickMany) {
  auto ppd = test::ReadPpdBody(kTwoGroups);
  ASSERT_NE(ppd, nullptr);
  // Reading a description marks nothing by itself.
  EXPECT_EQ(MarkedPpdChoice(ppd.get(), "Quality"), nullptr);
  PpdOption* quality = FindPpdOption(ppd.get(), "Quality");
  // The marks are set in reverse to show that choice order decides, not the order of marking.
  quality->choices[1].marked = 1;
  quality->choices[0].marked = 1;
  EXPECT_EQ(MarkedPpdChoice(ppd.get(), "quality"), &quality->choices[0]);
  EXPECT_EQ(MarkedPpdChoice(ppd.get(), "Missing"), nullptr);
  EXPECT_EQ(MarkedPpdChoice(nullptr, "Quality"), nullptr);
}

TEST(PpdFileTest, EmptyModelReleasesCleanly) {
  auto ppd = std::make_unique<PpdFile>();
  // This model has no index yet; the same lookup is repeated once IndexPpd has run on empty lists.
  EXPECT_EQ(FindPpdOption(ppd.get(), "PageSize"), nullptr);
  IndexPpd(ppd.get());
  EXPECT_EQ(FindPpdOption(ppd.get(), "PageSize"), nullptr);
  IndexPpd(nullptr);
}

TEST(CutTest, Limits) {
  // Names keep at most 40 characters and texts at most 80, so one character over the limit is
  // dropped and a value exactly at the limit stays whole.
  EXPECT_EQ(CutPpdName(std::string(41, 'n').c_str()).size(), 40u);
  EXPECT_EQ(CutPpdName(std::string(40, 'n').c_str()).size(), 40u);
  EXPECT_EQ(CutPpdText(std::string(81, 't').c_str()).size(), 80u);
  EXPECT_EQ(CutPpdText(std::string(80, 't').c_str()).size(), 80u);
  EXPECT_EQ(CutPpdName(nullptr), "");
}

}  // namespace
}  // namespace orvex
