/*
 * Checks how job option text turns into entries of a printer's queue option list. Tests build a
 * printer without a PPD, pass text to ParseOptionString and compare the list, head first, with the
 * expected pairs. They also check what parsing leaves elsewhere: the accumulated text in the
 * context, the report that names unknown options and the debug lines on stderr. Parses made with
 * the same context share its accumulated text, even where each case gets a new printer.
 */
#include "config/job_options.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/context.h"
#include "config/document.h"
#include "tests/support/report_capture.h"
#include "tests/support/stderr_capture.h"
#include "util/report.h"

namespace orvex {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The queue option list, head first.
Pairs Entries(const QueueRecord& queue) {
  Pairs pairs;
  // An entry without a value shows as "(null)", which keeps it distinct from an empty value such
  // as the one "a=" gives.
  for (const OptionEntry& entry : queue.options) pairs.emplace_back(entry.name, entry.value.value_or("(null)"));
  return pairs;
}

// A printer without a PPD, with a queue record of its own: every
// name=value pair belongs to the queue option list.
PrinterEntry PlainPrinter() {
  PrinterEntry printer;
  printer.ownRecord = std::make_unique<QueueRecord>();
  // Points into the record that ownRecord holds. The record lives on the heap, so the pointer
  // stays good when the printer is returned by value.
  printer.queueRecord = printer.ownRecord.get();
  return printer;
}

class JobOptionsTest : public ::testing::Test {
 protected:
  // Some tests switch debugging on and leave it on; resetting it here keeps their extra output
  // away from the tests that follow.
  void TearDown() override { SetDebug(false); }
  AppContext& context() { return context_; }

  AppContext context_;
};

// The table fixes the corner cases of the syntax. A leading "no" in any case is cut off and gives
// "false", even in "normal", which becomes "rmal". Blanks may stand before "=" but not after it,
// so "a = b" gives an empty a and a bare b. A word that begins with "=" ends the parse: "a=1 =2
// b=3" keeps only a.
TEST_F(JobOptionsTest, ParsesWordsIntoTheQueueOptionList) {
  struct Case {
    const char* text;
    Pairs expected;  // head first: the last option parsed comes first
  } cases[] = {
      {"  media=A4 nobanner Duplex", {{"Duplex", "true"}, {"banner", "false"}, {"media", "A4"}}},
      {"Media=A4", {{"Media", "A4"}}},
      {"title='My Report' copies=2", {{"num-copies", "2"}, {"title", "My Report"}}},
      {"title=\"My Report\"   copies=2", {{"num-copies", "2"}, {"title", "My Report"}}},
      {"a=\"never closed value", {{"a", "never closed value"}}},
      {"a='never closed", {{"a", "never closed"}}},
      {"a='' b", {{"b", "true"}, {"a", ""}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"a= b", {{"b", "true"}, {"a", ""}}},
      {"a=", {{"a", ""}}},
      {"a = b", {{"b", "true"}, {"a", ""}}},
      {"a=1 =2 b=3", {{"a", "1"}}},
      {"=x a=1", {}},
      {"no", {{"", "false"}}},
      {"normal", {{"rmal", "false"}}},
      {"NoBanner", {{"Banner", "false"}}},
      {"nOcollate", {{"collate", "false"}}},
      {"media=A4,Tray2", {{"media", "A4,Tray2"}}},
      {"a=1\tb=2\nc", {{"c", "true"}, {"b", "2"}, {"a", "1"}}},
      {"a=1 a=2 a", {{"a", "true"}}},
      {"", {}},
      {" \t ", {}},
  };
  for (const Case& c : cases) {
    // A new printer gives each case an empty list, while the context keeps collecting text from
    // the earlier cases. The exact comparison therefore also shows that only the new text is
    // parsed.
    PrinterEntry printer = PlainPrinter();
    QueueRecord& queue = *printer.queueRecord;
    ParseOptionString(context().jobOptionText, &printer, c.text);
    EXPECT_EQ(Entries(queue), c.expected) << "text '" << c.text << "'";
  }
}

// The list starts as num-copies=9, media=Letter. "copies=1" is stored under num-copies, then the
// second text sets that entry to 3 and media to "false". Both keep their places and no duplicate
// appears.
TEST_F(JobOptionsTest, LaterParsesReplaceValuesInPlace) {
  PrinterEntry printer = PlainPrinter();
  QueueRecord& queue = *printer.queueRecord;
  OptionListAdd(&queue.options, "media", "Letter");
  OptionListAdd(&queue.options, "num-copies", "9");
  ParseOptionString(context().jobOptionText, &printer, "copies=1");
  ParseOptionString(context().jobOptionText, &printer, "num-copies=3 nomedia");
  EXPECT_EQ(Entries(queue), (Pairs{{"num-copies", "3"}, {"media", "false"}}));
}

TEST_F(JobOptionsTest, AccumulatesEveryParsedTextWithATrailingBlank) {
  EXPECT_FALSE(context().jobOptionText.has_value());
  PrinterEntry printer = PlainPrinter();
  QueueRecord& queue = *printer.queueRecord;
  ParseOptionString(context().jobOptionText, &printer, "copies=1");
  ParseOptionString(context().jobOptionText, &printer, "copies=3");
  EXPECT_EQ(Entries(queue), (Pairs{{"num-copies", "3"}}));
  // An assertion rather than an expectation, because the next line dereferences the optional.
  ASSERT_TRUE(context().jobOptionText.has_value());
  EXPECT_EQ(*context().jobOptionText, "copies=1 copies=3 ");
  // Even texts that yield no option are kept verbatim.
  ParseOptionString(context().jobOptionText, &printer, "");
  ParseOptionString(context().jobOptionText, &printer, "=junk  ");
  // Each call appends its text and one blank: the empty text adds a single blank, and "=junk  "
  // ends up with three.
  EXPECT_EQ(*context().jobOptionText, "copies=1 copies=3  =junk   ");
}

// The names users of lp and lpr type reach the package's options; what
// neither the package nor the PPD reads is named, once, in one report.
TEST_F(JobOptionsTest, UsersNamesReachThePackageAndUnknownOptionsAreNamed) {
  // Unknown names are reported in the order they first appear, without the "no" prefix and once
  // each, so foo given twice is listed once. Names are case-sensitive: "copies" becomes
  // num-copies, but "Copies" stays as typed and counts as unknown. Unknown options still enter the
  // list.
  struct Case {
    const char* text;
    Pairs expected;
    const char* report;  // "" for none
  } cases[] = {
      {"copies=2", {{"num-copies", "2"}}, ""},
      {"num-copies=2 copies=4", {{"num-copies", "4"}}, ""},
      {"media=A4 sides=one-sided page-ranges=1-3,7 number-up=2 outputorder=reverse collate job-sheets=none "
       "page-set=odd resolution=300dpi printer-resolution=600dpi output-bin=Top noraw dis-p2p=1",
       {{"dis-p2p", "1"},
        {"raw", "false"},
        {"output-bin", "Top"},
        {"printer-resolution", "600dpi"},
        {"resolution", "300dpi"},
        {"page-set", "odd"},
        {"job-sheets", "none"},
        {"collate", "true"},
        {"outputorder", "reverse"},
        {"number-up", "2"},
        {"page-ranges", "1-3,7"},
        {"sides", "one-sided"},
        {"media", "A4"}},
       ""},
      {"foo=1 media=A4 nobanner foo=2 Copies=3",
       {{"Copies", "3"}, {"banner", "false"}, {"media", "A4"}, {"foo", "2"}},
       "Job options known neither to the package nor to the printer's PPD, without effect: foo, banner, Copies"},
      {"bar=1 =ends", {{"bar", "1"}},
       "Job options known neither to the package nor to the printer's PPD, without effect: bar"},
  };
  for (const Case& c : cases) {
    PrinterEntry printer = PlainPrinter();
    // Created inside the loop so that each case sees only its own report.
    test::ReportCapture reports;
    ParseOptionString(context().jobOptionText, &printer, c.text);
    EXPECT_EQ(Entries(*printer.queueRecord), c.expected) << c.text;
    EXPECT_EQ(reports.All(), *c.report ? std::string(c.report) + "\n" : "") << c.text;
  }
}

TEST_F(JobOptionsTest, AnUnknownOptionIsNamedOnlyTheFirstTime) {
  PrinterEntry printer = PlainPrinter();
  test::ReportCapture reports;
  ParseOptionString(context().jobOptionText, &printer, "foo=1");
  ParseOptionString(context().jobOptionText, &printer, "foo=2 bar");
  EXPECT_EQ(reports.messages(),
            (std::vector<std::string>{
                "Job options known neither to the package nor to the printer's PPD, without effect: foo",
                "Job options known neither to the package nor to the printer's PPD, without effect: bar"}));
}

// A null text leaves the accumulated text unset, unlike an empty one, which adds a blank. A null
// printer also keeps its text from being accumulated.
TEST_F(JobOptionsTest, NullQueueOrTextDoesNothing) {
  PrinterEntry printer = PlainPrinter();
  QueueRecord& queue = *printer.queueRecord;
  ParseOptionString(context().jobOptionText, &printer, nullptr);
  ParseOptionString(context().jobOptionText, nullptr, "a=1");
  EXPECT_TRUE(queue.options.empty());
  EXPECT_FALSE(context().jobOptionText.has_value());
}

TEST_F(JobOptionsTest, DebugLinesShowEachOption) {
  SetDebug(true);
  PrinterEntry printer = PlainPrinter();
  test::ReportCapture reports;
  test::StderrCapture capture;
  // The debug lines show the bare word as typed, "nob" rather than b with "false", and the value
  // of c without its quotes.
  ParseOptionString(context().jobOptionText, &printer, "a=1 nob c='x y'");
  EXPECT_EQ(capture.Finish(),
            "parsing command line argument: a=1 nob c='x y'\n"
            "option a = 1\n"
            "option nob\n"
            "option c = x y\n");
}

TEST_F(JobOptionsTest, StandardOptionsNeedAPrinterWithPpd) {
  PrinterEntry printer = PlainPrinter();
  QueueRecord& queue = *printer.queueRecord;
  ParseOptionString(context().jobOptionText, &printer, "media=A4 sides=two-sided-long-edge resolution=600dpi output-bin=Top");
  Pairs before = Entries(queue);
  // Switched on only after the parse, so the capture would hold nothing but output from
  // MarkStandardOptions.
  SetDebug(true);
  test::StderrCapture capture;
  MarkStandardOptions(printer);
  EXPECT_EQ(capture.Finish(), "");
  EXPECT_EQ(Entries(queue), before);
}

// Parsing time grows with the option text: four times the options may take
// about four times as long, never sixteen (a scan of the queue options for
// every new name made a job with 40,000 options take seconds).
TEST_F(JobOptionsTest, ManyOptionsParseInLinearTime) {
  // Builds the text before the clock starts, so only the parse is timed. Every name is different,
  // which makes each option a new entry.
  auto seconds_for = [](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "option" + std::to_string(i) + "=value ";
    PrinterEntry printer = PlainPrinter();
    std::optional<std::string> accumulated;
    const auto start = std::chrono::steady_clock::now();
    ParseOptionString(accumulated, &printer, text.c_str());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // Looks up the last option to prove that the parse reached the end of the text; one that
    // stopped early would look fast.
    EXPECT_STREQ(OptionListFind(&printer.queueRecord->options, ("option" + std::to_string(count - 1)).c_str()), "value");
    return took.count();
  };
  seconds_for(2000);  // warms caches and the allocator
  const double small = seconds_for(10000);
  const double large = seconds_for(40000);
  // The factor 10 lies between linear growth (4) and quadratic growth (16). With 0.01 s for the
  // small text the limit is 0.15 s: linear parsing needs about 0.04 s, quadratic about 0.16 s. The
  // added 0.05 s absorbs timer noise.
  EXPECT_LT(large, 10 * small + 0.05) << small << " s for 10,000 options, " << large << " s for 40,000";
}

}  // namespace
}  // namespace orvex
