// opp-filter with system="cups" against a private CUPS daemon.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/backend/cups/cupsd_harness.h"
#include "tests/support/filter_harness.h"

namespace orvex {
namespace {

using testing::CupsdHarness;

class CupsFilterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cupsd_ = CupsdHarness::StartForSuite({{.name = "Alpha"}, {.name = "beta"}}, &skip_);
  }
  static void TearDownTestSuite() { cupsd_.reset(); }

  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
  }

  // Alpha (raw, with the package's example PPD, so its saved settings
  // apply) and Missing, which the server does not have.
  void Configure(int port) {
    root_.Configure("cups",
                    "  <option name=\"restart\" value=\"/bin/true\"/>\n"
                    "  <option name=\"address\" value=\"127.0.0.1\"/>\n"
                    "  <option name=\"port\" value=\"" + std::to_string(port) + "\"/>\n"
                    "  <printer queue=\"Alpha\" ppd=\"" ORVEX_SOURCE_DIR "/examples/orvex-laser.ppd\">"
                    "<option name=\"raw\" value=\"1\"/></printer>\n"
                    "  <printer queue=\"Missing\" ppd=\"none.ppd\"/>\n",
                    "");
  }

  static std::string skip_;
  static std::unique_ptr<CupsdHarness> cupsd_;
  test::FilterRoot root_;
};

std::string CupsFilterTest::skip_;
std::unique_ptr<CupsdHarness> CupsFilterTest::cupsd_;

TEST_F(CupsFilterTest, RawJobForAServerPrinterIsPrinted) {
  Configure(cupsd_->port());
  // A stage that would leave its mark: the raw job must not pass through it.
  root_.Write("filters/pstops", "#!/bin/sh\necho STAGE\n", 0755);
  const std::string job = "raw bytes \x01\x02\xff for the printer\n";
  test::FilterResult run = root_.Run({"-PAlpha", "-Jjob", "-j7", "-nalice"}, job);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, job);
}

// Debian's default in many containers and services: no language, but UTF-8
// characters. The server must still understand the filter's requests.
TEST_F(CupsFilterTest, LocaleOfMixedCategoriesStillFindsTheServersPrinters) {
  Configure(cupsd_->port());
  const std::string job = "raw job under LANG=C LC_CTYPE=C.UTF-8\n";
  test::FilterResult run = root_.Run(
      {"-PAlpha", "-Jjob", "-j10", "-nalice"}, job,
      {{"LC_ALL", ""}, {"LANGUAGE", ""}, {"LC_MESSAGES", ""}, {"LANG", "C"}, {"LC_CTYPE", "C.UTF-8"}});
  EXPECT_EQ(run.status, 0) << run.err << run.log;
  EXPECT_EQ(run.out, job);
}

TEST_F(CupsFilterTest, PrinterTheServerLacksIsDroppedFromTheConfiguration) {
  Configure(cupsd_->port());
  test::FilterResult run = root_.Run({"-PAlpha", "-Jjob", "-j8", "-nalice"}, "data");
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string saved = root_.Read("orvexprint.cfg");
  EXPECT_EQ(saved.find("Missing"), std::string::npos) << saved;
  EXPECT_NE(saved.find("Alpha"), std::string::npos) << saved;
}

TEST_F(CupsFilterTest, UnreachableServerEndsWithStatusTwoInSeconds) {
  Configure(testing::FreeLoopbackPort());
  const auto start = std::chrono::steady_clock::now();
  test::FilterResult run = root_.Run({"-PAlpha", "-Jjob", "-j9", "-nalice"}, "data");
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
}  // namespace orvex
