// End-to-end runs of opp-filter against hostile input: each case once let a
// job print somewhere else, lose bytes, run as PostScript or hang.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/filter_harness.h"

namespace orvex::test {
namespace {

constexpr char kPrintcap[] =
    "laser|Office laser:lp=/dev/null:\n"
    "plain:lp=/dev/null:\n";

class HostileInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CanIsolatePrintcap()) {
      GTEST_SKIP() << "needs root and unshare to hide the machine's /etc/printcap";
    }
    root_.SetTimeLimit(60);
  }
  void TearDown() override {
    if (!options_file_.empty()) std::filesystem::remove(options_file_);
  }

  // Printers laser and plain, neither with a PPD; `extra` goes into the
  // configuration's root element.
  void Configure(const std::string& system, const std::string& extra = "",
                 const std::string& laser_attributes = "") {
    root_.Configure(system,
                    extra + "  <printer queue=\"laser\" " + laser_attributes + "/>\n" +
                        "  <printer queue=\"plain\"/>\n",
                    kPrintcap);
  }

  // A BSD job-options file with `content`; returns the -i argument.
  std::string WriteJobOptions(const std::string& content) {
    const std::string id = "orvexhostile" + std::to_string(getpid());
    options_file_ = "/tmp/opp-jobopts." + id;
    std::ofstream(options_file_, std::ios::binary) << content;
    return "-i" + id;
  }

  FilterRoot root_;
  std::string options_file_;
};

TEST_F(HostileInputTest, LongJobOptionsLineNeverNamesTheQueue) {
  Configure("bsd");
  root_.InstallRecorder("filters/pstops");
  // Past byte 1023 of line 1 stands another queue's name; the queue is the
  // one on line 2, and the options past that byte still count.
  const std::string line1 = std::string(1023, ' ') + "plain num-copies=4";
  FilterResult run = root_.Run({WriteJobOptions(line1 + "\nlaser\n")}, "%!PS\n");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string args = root_.Read("filters/pstops.args");
  EXPECT_EQ(args.substr(0, args.find('\n')), "laser");
  EXPECT_NE(args.find("\n4\n"), std::string::npos) << args;
}

TEST_F(HostileInputTest, SpoolerProgramsNeverReadTheJob) {
  // lpq (once for LPRng, once per queue for BSD) reads its standard input.
  for (const char* system : {"lprng", "bsd"}) {
    root_.Write("lpq", "#!/bin/sh\ncat > /dev/null\n", 0755);
    Configure(system, "  <option name=\"lpq\" value=\"" + root_.Path("lpq") + "\"/>\n");
    root_.InstallRecorder("filters/pstops");
    const std::string job(200000, 'j');
    std::vector<std::string> args = {"-Pplain"};
    if (std::string(system) == "bsd") args = {WriteJobOptions("\nplain\n")};
    FilterResult run = root_.Run(args, job);
    EXPECT_EQ(run.status, 0) << system << ": " << run.err;
    EXPECT_TRUE(run.out == job) << system << ": " << run.out.size() << " of " << job.size() << " bytes";
  }
}

}  // namespace
}  // namespace orvex::test
