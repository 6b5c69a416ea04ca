#include "config/job_options.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "config/context.h"
#include "tests/support/stderr_capture.h"
#include "util/report.h"

namespace orvex {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The queue option list, head first.
Pairs Entries(const QueueRecord& queue) {
  Pairs pairs;
  for (const OptionEntry& entry : queue.options) pairs.emplace_back(entry.name, entry.value.value_or("(null)"));
  return pairs;
}

// These cases run without a printer for the record, so without a PPD:
// every name=value pair belongs to the queue option list.
class JobOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetContextForTesting(); }
  void TearDown() override { ResetContextForTesting(); }
};

TEST_F(JobOptionsTest, ParsesWordsIntoTheQueueOptionList) {
  struct Case {
    const char* text;
    Pairs expected;  // head first: the last option parsed comes first
  } cases[] = {
      {"  media=A4 nobanner Duplex", {{"Duplex", "true"}, {"banner", "false"}, {"media", "A4"}}},
      {"Media=A4", {{"Media", "A4"}}},
      {"title='My Report' copies=2", {{"copies", "2"}, {"title", "My Report"}}},
      {"title=\"My Report\"   copies=2", {{"copies", "2"}, {"title", "My Report"}}},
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
    QueueRecord queue;
    ParseOptionString(&queue, c.text);
    EXPECT_EQ(Entries(queue), c.expected) << "text '" << c.text << "'";
  }
}

TEST_F(JobOptionsTest, LaterParsesReplaceValuesInPlace) {
  QueueRecord queue;
  OptionListAdd(&queue.options, "media", "Letter");
  OptionListAdd(&queue.options, "copies", "9");
  ParseOptionString(&queue, "copies=1");
  ParseOptionString(&queue, "copies=3 nomedia");
  EXPECT_EQ(Entries(queue), (Pairs{{"copies", "3"}, {"media", "false"}}));
}

TEST_F(JobOptionsTest, AccumulatesEveryParsedTextWithATrailingBlank) {
  EXPECT_FALSE(Context().jobOptionText.has_value());
  QueueRecord queue;
  ParseOptionString(&queue, "copies=1");
  ParseOptionString(&queue, "copies=3");
  EXPECT_EQ(Entries(queue), (Pairs{{"copies", "3"}}));
  ASSERT_TRUE(Context().jobOptionText.has_value());
  EXPECT_EQ(*Context().jobOptionText, "copies=1 copies=3 ");
  // Even texts that yield no option are kept verbatim.
  ParseOptionString(&queue, "");
  ParseOptionString(&queue, "=junk  ");
  EXPECT_EQ(*Context().jobOptionText, "copies=1 copies=3  =junk   ");
}

TEST_F(JobOptionsTest, NullQueueOrTextDoesNothing) {
  QueueRecord queue;
  ParseOptionString(&queue, nullptr);
  ParseOptionString(nullptr, "a=1");
  EXPECT_TRUE(queue.options.empty());
  EXPECT_FALSE(Context().jobOptionText.has_value());
}

TEST_F(JobOptionsTest, DebugLinesShowEachOption) {
  SetDebug(true);
  QueueRecord queue;
  test::StderrCapture capture;
  ParseOptionString(&queue, "a=1 nob c='x y'");
  EXPECT_EQ(capture.Finish(),
            "parsing command line argument: a=1 nob c='x y'\n"
            "option a = 1\n"
            "option nob\n"
            "option c = x y\n");
}

TEST_F(JobOptionsTest, StandardOptionsNeedAPrinterWithPpd) {
  QueueRecord queue;
  ParseOptionString(&queue, "media=A4 sides=two-sided-long-edge resolution=600dpi output-bin=Top");
  Pairs before = Entries(queue);
  SetDebug(true);
  test::StderrCapture capture;
  MarkStandardOptions(&queue);
  MarkStandardOptions(nullptr);
  EXPECT_EQ(capture.Finish(), "");
  EXPECT_EQ(Entries(queue), before);
}

}  // namespace
}  // namespace orvex
