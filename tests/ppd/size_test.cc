/*
 * Looks page sizes up by name in small PPD bodies and compares the records found, with widths and
 * lengths in points of 1/72 inch. FindPpdSize is asked for declared names, for texts such as
 * "Custom.4x6in" and, with a null name, for the size of the marked PageSize choice. The last test
 * calls AddPpdSize on an empty PpdFile to show when a record is reused.
 */
#include "ppd/size.h"

#include <gtest/gtest.h>

#include "ppd/ppd.h"
#include "tests/ppd/fixture.h"

namespace orvex {
namespace {

const char kSizes[] =
    "*HWMargins: 18 36 18 36\n*VariablePaperSize: True\n"
    "*OpenUI *PageSize: PickOne\n*DefaultPageSize: A4\n*PageSize A4: \"a4\"\n*PageSize Letter: \"l\"\n"
    "*CloseUI: *PageSize\n*PaperDimension A4: \"595 842\"\n";

struct CustomCase {
  const char* name;
  float width;
  float length;
};

TEST(FindPpdSizeTest, CustomTexts) {
  auto ppd = test::ReadPpdBody(kSizes);
  ASSERT_NE(ppd, nullptr);
  const CustomCase cases[] = {
      {"Custom.4x6in", 288, 432},          {"Custom.4x6 in", 288, 432},
      {"Custom.4x6IN", 288, 432},          {"Custom.100x150mm", 100 / 25.4f * 72, 150 / 25.4f * 72},
      {"Custom.10x15cm", 10 / 2.54f * 72, 15 / 2.54f * 72}, {"Custom.612x792", 612, 792},
      {"Custom.612x792furlongs", 612, 792}, {"Custom.-5x7", -5, 7},
  };
  // Inches are multiplied by 72, so 4x6in gives 288 by 432; a missing or unknown unit leaves the
  // numbers as points, and a minus sign is kept.
  for (const CustomCase& c : cases) {
    PpdSize* size = FindPpdSize(ppd.get(), c.name);
    ASSERT_NE(size, nullptr) << c.name;
    EXPECT_EQ(size->name, "Custom");
    EXPECT_FLOAT_EQ(size->width, c.width) << c.name;
    EXPECT_FLOAT_EQ(size->length, c.length) << c.name;
  }
  EXPECT_NEAR(FindPpdSize(ppd.get(), "Custom.100x150mm")->width, 283.46f, 0.01f);
  EXPECT_NEAR(FindPpdSize(ppd.get(), "Custom.10x15cm")->length, 425.20f, 0.01f);

  PpdSize* custom = FindPpdSize(ppd.get(), "Custom.612x792");
  // The edges are positions from the lower left corner, not margin widths: right is 612 - 18 = 594
  // and top is 792 - 36 = 756.
  EXPECT_FLOAT_EQ(custom->left, 18);
  EXPECT_FLOAT_EQ(custom->bottom, 36);
  EXPECT_FLOAT_EQ(custom->right, 594);
  EXPECT_FLOAT_EQ(custom->top, 756);

  // Texts that do not scan leave the record as it was.
  for (const char* bad : {"Custom.4X6in", "Custom.abc", "Custom.", "custom.4x6in"}) {
    EXPECT_EQ(FindPpdSize(ppd.get(), bad), nullptr) << bad;
    EXPECT_FLOAT_EQ(custom->width, 612) << bad;
  }
}

TEST(FindPpdSizeTest, OrdinaryNamesAndMarked) {
  auto ppd = test::ReadPpdBody(kSizes);
  ASSERT_NE(ppd, nullptr);
  PpdSize* a4 = FindPpdSize(ppd.get(), "A4");
  ASSERT_NE(a4, nullptr);
  EXPECT_FLOAT_EQ(a4->width, 595);
  EXPECT_EQ(FindPpdSize(ppd.get(), "a4"), nullptr);
  EXPECT_EQ(FindPpdSize(ppd.get(), nullptr), nullptr);
  MarkPpdOption(ppd.get(), "PageSize", "A4", 0);
  EXPECT_EQ(FindPpdSize(ppd.get(), nullptr), a4);
  EXPECT_EQ(FindPpdSize(nullptr, "A4"), nullptr);

  auto fixed = test::ReadPpdBody("*OpenUI *PageSize: PickOne\n*PageSize Custom.4x6in: \"c\"\n*CloseUI: *PageSize\n");
  ASSERT_NE(fixed, nullptr);
  // The declared name is matched as it stands, so width stays 0 for want of a PaperDimension line
  // and is not 288.
  PpdSize* named = FindPpdSize(fixed.get(), "Custom.4x6in");
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->name, "Custom.4x6in");
  EXPECT_FLOAT_EQ(named->width, 0);
}

TEST(AddPpdSizeTest, DefinitionsReusedWithoutCase) {
  PpdFile ppd;
  PpdSize* first = AddPpdSize(&ppd, "PaperDimension", "A4", "", PpdSizeList::Definitions);
  first->width = 5;
  PpdSize* again = AddPpdSize(&ppd, "paperdimension", "a4", "A4 Paper", PpdSizeList::Definitions);
  EXPECT_EQ(first, again);
  EXPECT_EQ(ppd.sizeDefinitions.size(), 1u);
  // The reused record was cleared, or the 5 set above would still be here.
  EXPECT_FLOAT_EQ(again->width, 0);
  EXPECT_EQ(again->text, "A4 Paper");
  AddPpdSize(&ppd, "ImageableArea", "A4", "", PpdSizeList::Definitions);
  EXPECT_EQ(ppd.sizeDefinitions.size(), 2u);
  // Sizes takes a second A4 as a new record, unlike Definitions.
  AddPpdSize(&ppd, "PageSize", "A4", "", PpdSizeList::Sizes);
  PpdSize* second = AddPpdSize(&ppd, "PageSize", "A4", "", PpdSizeList::Sizes);
  EXPECT_EQ(ppd.sizes.size(), 2u);
  EXPECT_EQ(second->text, "A4");
}

}  // namespace
}  // namespace orvex
