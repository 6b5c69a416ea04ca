// Job options on a printer with a PPD: PPD keywords are marked, everything
// else is kept, and the standard options reach the PPD options printers use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/context.h"
#include "config/document.h"
#include "config/job_options.h"
#include "tests/config/config_fixture.h"
#include "tests/support/report_capture.h"

namespace orvex {
namespace {

using test::ConfigTest;

constexpr char kPpd[] =
    "*PPD-Adobe: \"4.3\"\n"
    "*NickName: \"Standard Options Test\"\n"
    "*OpenUI *PageSize: PickOne\n*DefaultPageSize: Letter\n"
    "*PageSize Letter: \"letter\"\n*PageSize A4: \"a4\"\n*CloseUI: *PageSize\n"
    "*OpenUI *InputSlot: PickOne\n*DefaultInputSlot: Tray1\n"
    "*InputSlot Tray1: \"t1\"\n*InputSlot Tray2: \"t2\"\n*CloseUI: *InputSlot\n"
    "*OpenUI *ManualFeed: Boolean\n*DefaultManualFeed: False\n"
    "*ManualFeed True: \"m1\"\n*ManualFeed False: \"m0\"\n*CloseUI: *ManualFeed\n"
    "*OpenUI *MediaType: PickOne\n*DefaultMediaType: Plain\n"
    "*MediaType Plain: \"p\"\n*MediaType Transparency: \"t\"\n*CloseUI: *MediaType\n"
    "*OpenUI *Duplex: PickOne\n*DefaultDuplex: None\n*Duplex None: \"n\"\n"
    "*Duplex DuplexNoTumble: \"l\"\n*Duplex DuplexTumble: \"s\"\n*CloseUI: *Duplex\n"
    "*OpenUI *Resolution: PickOne\n*DefaultResolution: 600dpi\n"
    "*Resolution 300dpi: \"3\"\n*Resolution 600dpi: \"6\"\n*CloseUI: *Resolution\n"
    "*OpenUI *OutputBin: PickOne\n*DefaultOutputBin: Lower\n"
    "*OutputBin Lower: \"lo\"\n*OutputBin Upper: \"up\"\n*CloseUI: *OutputBin\n";

class StandardOptionsTest : public ConfigTest {
 protected:
  // Starts up with printer lp on the test PPD and the given saved settings.
  PrinterEntry* LoadPrinter(const std::string& saved = "") {
    backend_.Know("lp");
    test::WriteFile(root_.Path("test.ppd"), kPpd);
    EXPECT_TRUE(Load("system=\"lprng\"", "<printer queue=\"lp\" ppd=\"test.ppd\">" + saved + "</printer>\n").ok());
    PrinterEntry* entry = FindPrinter(context(), "lp");
    EXPECT_NE(entry, nullptr);
    return entry;
  }

  std::string Marked(PrinterEntry* entry, const char* keyword) {
    PpdChoice* choice = MarkedPpdChoice(PrinterPpd(entry), keyword);
    return choice ? choice->name : "(none)";
  }
};

TEST_F(StandardOptionsTest, JobOptionsMarkEveryFamilyPresent) {
  struct Case {
    const char* options;
    std::vector<std::pair<const char*, const char*>> marked;
  } cases[] = {
      {"media=A4_Transparency,Tray2",
       // Marking InputSlot clears ManualFeed.
       {{"PageSize", "A4"}, {"MediaType", "Transparency"}, {"InputSlot", "Tray2"}, {"ManualFeed", "(none)"}}},
      {"media=Manual", {{"ManualFeed", "True"}, {"PageSize", "Letter"}}},
      {"media=,,A4", {{"PageSize", "A4"}}},
      {"media=", {{"PageSize", "Letter"}}},
      {"media=A4 sides=two-sided-long-edge", {{"PageSize", "A4"}, {"Duplex", "DuplexNoTumble"}}},
      {"output-bin=Upper printer-resolution=300dpi sides=two-sided-short-edge media=Tray2",
       {{"InputSlot", "Tray2"}, {"Duplex", "DuplexTumble"}, {"Resolution", "300dpi"}, {"OutputBin", "Upper"}}},
      {"sides=TWO-SIDED-SHORT-EDGE", {{"Duplex", "DuplexTumble"}}},
      {"sides=two-sided-long-edge", {{"Duplex", "DuplexNoTumble"}}},
      {"sides=duplex", {{"Duplex", "None"}}},
      // "resolution" names the PPD's Resolution (case is ignored), so it is
      // marked at once and never reaches the list; printer-resolution, kept
      // in the list, is then the resolution family and marks last.
      {"resolution=300dpi printer-resolution=600dpi", {{"Resolution", "600dpi"}}},
      {"printer-resolution=300dpi", {{"Resolution", "300dpi"}}},
      {"output-bin=Upper", {{"OutputBin", "Upper"}}},
      {"output-bin=Nowhere", {{"OutputBin", "Lower"}}},
      {"PageSize=a4", {{"PageSize", "A4"}}},
      {"Media=A4", {{"PageSize", "Letter"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Reset();
    PrinterEntry* entry = LoadPrinter();
    ParseOptionString(context().jobOptionText, entry, c.options);
    MarkStandardOptions(*entry);
    for (const auto& [keyword, choice] : c.marked) EXPECT_EQ(Marked(entry, keyword), choice) << keyword;
  }
}

TEST_F(StandardOptionsTest, PpdKeywordsAreMarkedInsteadOfKept) {
  PrinterEntry* entry = LoadPrinter();
  test::ReportCapture reports;
  ParseOptionString(context().jobOptionText, entry, "PageSize=a4 Duplex title=x Resolution=1200dpi");
  // The PPD's options are known, also with a choice it lacks.
  EXPECT_EQ(reports.All(),
            "Job options known neither to the package nor to the printer's PPD, without effect: Duplex, title\n");
  EXPECT_EQ(Marked(entry, "PageSize"), "A4");
  EXPECT_EQ(QueueOption(entry, "PageSize"), nullptr);
  // A bare word never goes to the PPD, and a choice the option lacks is dropped.
  EXPECT_STREQ(QueueOption(entry, "Duplex"), "true");
  EXPECT_EQ(Marked(entry, "Duplex"), "None");
  EXPECT_EQ(Marked(entry, "Resolution"), "600dpi");
  EXPECT_EQ(QueueOption(entry, "Resolution"), nullptr);
  EXPECT_STREQ(PrinterOption(entry, "title"), "x");
  EXPECT_STREQ(PrinterOption(entry, "PageSize"), "A4");
}

TEST_F(StandardOptionsTest, SavedSettingsMarkThePpdOrWaitInTheList) {
  PrinterEntry* entry = LoadPrinter(
      "<option name=\"Duplex\" value=\"DuplexNoTumble\"/>"
      "<OPTION name=\"media\" value=\"A4\"/>"
      "<option name=\"OutputBin\" value=\"Nowhere\"/>"
      "<option name=\"job-sheets\" value=\"standard\"/>");
  EXPECT_EQ(Marked(entry, "Duplex"), "DuplexNoTumble");
  // Saved media reaches the PPD through the standard options at start-up.
  EXPECT_STREQ(QueueOption(entry, "media"), "A4");
  EXPECT_EQ(Marked(entry, "PageSize"), "A4");
  // A saved choice the option lacks clears the option's mark.
  EXPECT_EQ(Marked(entry, "OutputBin"), "(none)");
  EXPECT_STREQ(PrinterOption(entry, "job-sheets"), "standard");
}

}  // namespace
}  // namespace orvex
