// opp-filter run as a spooler runs it, under LPRng and under BSD lpd, with
// a raw printer: the job must come out byte for byte. Each run has its own
// package root, configuration and printcap, and sees its own file as
// /etc/printcap.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/backend/lpr/lpr_test_env.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace orvex {
namespace {

using test::ReadFile;
using test::TempDir;

// The package's example PPD: it loads, so the saved settings apply.
constexpr char kPpd[] = ORVEX_SOURCE_DIR "/examples/orvex-laser.ppd";

class FilterEndToEndTest : public ::testing::Test {
 protected:
  void WriteConfig(const char* system, const std::string& global_options) {
    dir_.Write("orvex.cfg", std::string("<?xml version=\"1.0\"?>\n") + "<orvex root=\"" + dir_.path() +
                                "\" system=\"" + system + "\">\n" + global_options +
                                "  <printer queue=\"office\" ppd=\"" + kPpd + "\">\n"
                                "    <option name=\"raw\" value=\"1\"/>\n"
                                "  </printer>\n"
                                "</orvex>\n");
  }

  // Runs the filter for `printer` with the job on standard input; the exit
  // status, with standard output in `output` and standard error in "err".
  int RunFilter(const std::string& printer, std::string& output, const std::string& extra = "") {
    std::vector<std::string> args = {"-P" + printer};
    if (!extra.empty()) args.push_back(extra);
    test::ProgramResult run = test::RunProgram({.program = ORVEX_FILTER_PATH,
                                                .args = args,
                                                .env = {{"ORVEX_CONFIG", dir_.Path("orvex.cfg")}, {"PRINTER", printer}},
                                                .input = ReadFile(dir_.Path("job")),
                                                .out = test::ProgramOutput::File(dir_.Path("out")),
                                                .err = test::ProgramOutput::File(dir_.Path("err"))});
    output = ReadFile(dir_.Path("out"));
    return run.status;
  }

  std::string Job() {
    std::string job = "%!PS-Adobe-3.0 but printed raw\n";
    for (int i = 0; i < 70000; ++i) job += static_cast<char>(i % 251);
    dir_.Write("job", job);
    return job;
  }

  // lpr and lpd reach the spool directory below here as other users.
  TempDir dir_{0755};
};

TEST_F(FilterEndToEndTest, RawJobUnderLprng) {
  // LPRng reads the configured printcap; the system one is empty here.
  std::string printcap = dir_.Write("printcap", "office|Office Laser:\\\n\t:sd=/var/spool/lpd/office:lp=/dev/lp0:\n");
  std::string lpq = dir_.WriteScript("lpq", "cat " + testing::LpqData("lprng/all-idle.txt") + "\n");
  WriteConfig("lprng", "  <option name=\"printcap\" value=\"" + printcap + "\"/>\n"
                       "  <option name=\"lpq\" value=\"" + lpq + "\"/>\n");
  std::string job = Job();
  if (!testing::RunsWithPrintcap(dir_.Write("system-printcap", ""))) return;
  if (access(kPpd, R_OK) != 0) GTEST_SKIP() << kPpd << " is missing (Debian package cups-filters)";
  for (const char* printer : {"office", "OFFICE@localhost", "Office Laser"}) {
    SCOPED_TRACE(printer);
    std::string output;
    EXPECT_EQ(RunFilter(printer, output), 0) << ReadFile(dir_.Path("err"));
    EXPECT_TRUE(output == job) << "output of " << output.size() << " bytes";
  }
}

TEST_F(FilterEndToEndTest, RawJobUnderBsdLpd) {
  // BSD lpd knows only /etc/printcap; its real lpq lists the queue.
  std::string printcap =
      dir_.Write("printcap", "office|Office Laser:\\\n\t:lp=/dev/null:sd=" + dir_.Path("spool") + ":sh:mx#0:\n");
  WriteConfig("bsd", "");
  std::string job = Job();
  if (!testing::RunsWithPrintcap(printcap)) return;
  if (access(kPpd, R_OK) != 0) GTEST_SKIP() << kPpd << " is missing (Debian package cups-filters)";
  if (access("/usr/bin/lpq", X_OK) != 0) GTEST_SKIP() << "/usr/bin/lpq is missing (Debian package lpr)";
  // The print command hands the job's options over in a file named by
  // -i: the option string, then the queue.
  std::string id = "orvex-lpr-e2e-" + std::to_string(getpid());
  std::string options = "/tmp/opp-jobopts." + id;
  test::WriteFile(options, "\noffice\n");
  std::string output;
  EXPECT_EQ(RunFilter("office", output, "-i" + id), 0) << ReadFile(dir_.Path("err"));
  unlink(options.c_str());
  EXPECT_TRUE(output == job) << "output of " << output.size() << " bytes";
}

}  // namespace
}  // namespace orvex
