// The page frame that converters lay documents out on, from the printer's
// PPD.
#include "filter/job_document.h"

#include <gtest/gtest.h>

#include "config/document.h"
#include "ppd/mark.h"
#include "ppd/reader.h"

namespace orvex {
namespace {

// Checks how FrameForPrinter derives a page frame from the page size marked in a printer's PPD, so
// marking comes before the call. One test marks the defaults and then A4. The other covers an
// entry without a PPD, and a PPD that gives a size but no imageable area.
TEST(FrameForPrinterTest, MarkedSizeAndItsImageableArea) {
  PrinterEntry entry;
  entry.ppd = LoadPpd(ORVEX_SOURCE_DIR "/examples/orvex-laser.ppd");
  ASSERT_TRUE(entry.ppd);
  MarkPpdDefaults(entry.ppd.get());
  PageFrame letter = FrameForPrinter(entry);
  EXPECT_EQ(letter.mediaName, "Letter");
  EXPECT_EQ(letter.width, 612);
  EXPECT_EQ(letter.height, 792);
  MarkPpdOption(entry.ppd.get(), "PageSize", "A4", 0);
  // The frame follows the marks as they stand at the call, so a new one is needed after A4 is
  // marked.
  const PageFrame a4 = FrameForPrinter(entry);
  EXPECT_EQ(a4.mediaName, "A4");
  EXPECT_EQ(a4.width, 595);
  EXPECT_EQ(a4.height, 842);
  EXPECT_EQ(a4.left, 12);
  EXPECT_EQ(a4.bottom, 12);
  // Right and top are coordinates from the sheet's lower left corner, not margin widths: 595 - 12
  // = 583 and 842 - 12 = 830.
  EXPECT_EQ(a4.right, 583);
  EXPECT_EQ(a4.top, 830);
}

TEST(FrameForPrinterTest, WithoutAPpdOrAreaTheWholeSheet) {
  const PageFrame none = FrameForPrinter(PrinterEntry());
  EXPECT_EQ(none.width, 612);
  EXPECT_EQ(none.height, 792);
  EXPECT_EQ(none.right, 612);
  EXPECT_EQ(none.top, 792);

  PrinterEntry entry;
  entry.ppd = ReadPpdText(
      "*PPD-Adobe: \"4.3\"\n"
      "*OpenUI *PageSize: PickOne\n*DefaultPageSize: A5\n"
      "*PageSize A5: \"<</PageSize[420 595]>>setpagedevice\"\n*CloseUI: *PageSize\n"
      "*PaperDimension A5: \"420 595\"\n");
  ASSERT_TRUE(entry.ppd);
  MarkPpdDefaults(entry.ppd.get());
  const PageFrame a5 = FrameForPrinter(entry);
  EXPECT_EQ(a5.width, 420);
  EXPECT_EQ(a5.height, 595);
  EXPECT_EQ(a5.left, 0);
  EXPECT_EQ(a5.bottom, 0);
  EXPECT_EQ(a5.right, 420);
  EXPECT_EQ(a5.top, 595);
}

}  // namespace
}  // namespace orvex
