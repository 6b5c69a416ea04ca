#include "util/report.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/stderr_capture.h"

namespace orvex {
namespace {

std::vector<std::string> g_messages;

void Collect(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  g_messages.emplace_back(text);
}

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override { g_messages.clear(); }
  void TearDown() override { SetReporter(nullptr); }
};

TEST_F(ReportTest, StderrReporterAppendsOneNewline) {
  test::StderrCapture capture;
  ReportToStderr("value %d", 7);
  EXPECT_EQ(capture.Finish(), "value 7\n");
}

TEST_F(ReportTest, NullSelectsTheStderrReporter) {
  SetReporter(Collect);
  EXPECT_EQ(CurrentReporter(), Collect);
  SetReporter(nullptr);
  EXPECT_EQ(CurrentReporter(), ReportToStderr);
}

TEST_F(ReportTest, MessagesReachTheReporterFormattedOnce) {
  SetReporter(Collect);
  Report("Warning: Unable to load PPD file for printer %s", "lp%s%n");
  ReportRaw("Failed to parse XML file: %s", "/tmp/100%.cfg");
  ASSERT_EQ(g_messages.size(), 2u);
  // A percent sign in an argument is data, never a second format.
  EXPECT_EQ(g_messages[0], "Warning: Unable to load PPD file for printer lp%s%n");
  EXPECT_EQ(g_messages[1], "Failed to parse XML file: /tmp/100%.cfg");
}

// A failure reported where it happens carries the very line the reporter
// got, one line, whatever the arguments hold.
TEST_F(ReportTest, ReportedFailureIsTheLineReported) {
  SetReporter(Collect);
  const Status refused = ReportFailure(StatusCode::kNever, "Job refused: %s", "number-up=5%n: not 1, 2 or 4");
  const Status stage = ReportFailure(StatusCode::kTryLater, "Error trying to call pstops\n");
  ASSERT_EQ(g_messages.size(), 2u);
  EXPECT_EQ(refused, Status::Never("Job refused: number-up=5%n: not 1, 2 or 4"));
  EXPECT_EQ(refused.message(), g_messages[0]);
  EXPECT_EQ(stage, Status::TryLater("Error trying to call pstops"));
  EXPECT_EQ(stage.message(), g_messages[1]);
}

// The system's own texts that end in a line feed are still one line each:
// the reporter ends the line, not the text.
TEST_F(ReportTest, EachMessageIsOneLine) {
  SetReporter(nullptr);
  test::StderrCapture capture;
  Report("No printer specified!\n");
  ReportRaw("Could not open the job option file: %s\n", "/tmp/opp-jobopts.7");
  Report("%s", "a value that ends the line\n");
  Report("%s", "");
  EXPECT_EQ(capture.Finish(),
            "No printer specified!\nCould not open the job option file: /tmp/opp-jobopts.7\n"
            "a value that ends the line\n\n");
}

TEST_F(ReportTest, UntranslatedBeforeTheCatalogueIsReady) {
  SetCatalogueReady(false);
  const char* text = "Unable to save global configuration file.";
  EXPECT_EQ(Translate(text), text);
}

}  // namespace
}  // namespace orvex
