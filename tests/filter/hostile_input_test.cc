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
    const std::string job = "%!PS\n" + std::string(200000, 'j');
    std::vector<std::string> args = {"-Pplain"};
    if (std::string(system) == "bsd") args = {WriteJobOptions("\nplain\n")};
    FilterResult run = root_.Run(args, job);
    EXPECT_EQ(run.status, 0) << system << ": " << run.err;
    EXPECT_TRUE(run.out == job) << system << ": " << run.out.size() << " of " << job.size() << " bytes";
  }
}

TEST_F(HostileInputTest, ClosedStandardStreams) {
  Configure("lprng");
  root_.InstallRecorder("filters/pstops");
  root_.SetTimeLimit(20);
  // With standard input closed the job is empty, not a deadlock: refused,
  // as an empty job is.
  root_.SetCommandPrefix({"/bin/sh", "-c", "exec \"$@\" <&-", "sh"});
  FilterResult no_input = root_.Run({"-Pplain"}, "%!PS\n");
  EXPECT_EQ(no_input.status, 2) << no_input.err;
  EXPECT_EQ(no_input.out, "");
  // With standard output closed nothing can be written; the stage is not
  // to blame.
  std::filesystem::remove(root_.Path("filters/pstops.args"));
  root_.SetCommandPrefix({"/bin/sh", "-c", "exec \"$@\" >&-", "sh"});
  FilterResult no_output = root_.Run({"-Pplain"}, "%!PS\n");
  EXPECT_EQ(no_output.status, 1);
  EXPECT_EQ(no_output.err.find("pstops"), std::string::npos) << no_output.err;
  EXPECT_FALSE(std::filesystem::exists(root_.Path("filters/pstops.args")));
  // Standard error closed: the job still prints.
  root_.SetCommandPrefix({"/bin/sh", "-c", "exec \"$@\" 2>&-", "sh"});
  FilterResult no_error = root_.Run({"-Pplain"}, "%!PS\n");
  EXPECT_EQ(no_error.status, 0);
  EXPECT_EQ(no_error.out, "%!PS\n");
}

TEST_F(HostileInputTest, HugeOptionTextFailsBeforeAnythingIsWritten) {
  // The laser example PPD writes a PJL header ahead of the stage's output.
  root_.Configure("lprng",
                  "  <printer queue=\"laser\" ppd=\"" ORVEX_SOURCE_DIR "/examples/orvex-laser.ppd\"/>\n",
                  kPrintcap);
  root_.InstallRecorder("filters/pstops");
  std::vector<std::string> args = {"-Plaser"};
  for (int i = 0; i < 8; ++i) args.push_back("-Zx" + std::to_string(i) + "=" + std::string(120000, 'v'));
  FilterResult run = root_.Run(args, "%!PS\n");
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST_F(HostileInputTest, BannerThatSedCannotMakeFailsTheJob) {
  Configure("lprng");
  root_.InstallBanners();
  root_.InstallRecorder("filters/pstops");
  const std::string path = root_.Path("bin") + ":/usr/bin:/bin";
  const struct {
    const char* name;
    const char* sed;
  } cases[] = {
      {"missing", "#!/bin/sh\nexec /nonexistent/sed \"$@\"\n"},
      {"fails", "#!/bin/sh\nexit 4\n"},
      {"killed mid-page", "#!/bin/sh\n/bin/sed \"$@\" | head -c 100\nkill -KILL $$\n"},
  };
  for (const auto& c : cases) {
    root_.Write("bin/sed", c.sed, 0755);
    FilterResult run = root_.Run({"-Pplain", "-Zjob-sheets=standard"}, "%!PS\njob\n", {{"PATH", path}});
    EXPECT_EQ(run.status, 1) << c.name << ": " << run.err;
    EXPECT_EQ(run.out.find("job"), std::string::npos) << c.name << ": the job printed without its banner";
  }
}

TEST_F(HostileInputTest, DevicesAreNotReadAsFiles) {
  root_.SetTimeLimit(20);
  root_.InstallRecorder("filters/pstops");
  // A printcap that includes a device, and a PPD that is one.
  root_.Configure("lprng",
                  "  <printer queue=\"laser\" ppd=\"/dev/zero\"/>\n  <printer queue=\"plain\"/>\n",
                  std::string("include /dev/zero\n") + kPrintcap);
  FilterResult run = root_.Run({"-Plaser"}, "%!PS\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "%!PS\n");
  EXPECT_NE(run.err.find("fopen(printcap): /dev/zero: not a regular file"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("PPD file /dev/zero: not a regular file"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace orvex::test
