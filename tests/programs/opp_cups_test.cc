// opp-cups as CUPS runs it, in an installation tree of the test's own whose
// opp-filter is a stand-in that records its arguments and input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace orvex::test {
namespace {

class OppCupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // <prefix>/lib/cups/filter/opp-cups finds <prefix>/lib/orvexprint/opp-filter.
    std::filesystem::create_directories(dir_.Path("lib/cups/filter"));
    std::filesystem::create_directories(dir_.Path("lib/orvexprint"));
    // copy_file creates no parent directories, so lib/cups/filter has to exist by now.
    std::filesystem::copy_file(ORVEX_OPP_CUPS, CupsFilter());
    SetFilterStatus(0);
  }

  std::string CupsFilter() const { return dir_.Path("lib/cups/filter/opp-cups"); }

  // The stand-in ends with `status`, having written `accounting` on the
  // descriptor its last argument names.
  void SetFilterStatus(int status, const std::string& accounting = "") {
    // The arguments are recorded first, one a line, so filter.args exists whatever status follows.
    // The empty loop only leaves the last argument in $last, for example /dev/fd/3. The accounting
    // text is a printf format inside single quotes: it may hold line ends, but an apostrophe would
    // end the quoting and a percent sign would be interpreted.
    dir_.WriteScript("lib/orvexprint/opp-filter",
                     "printf '%s\\n' \"$@\" > '" + dir_.Path("filter.args") + "'\n"
                     "cat > '" + dir_.Path("filter.in") + "'\necho printed\n"
                     "for last; do :; done\nprintf '" + accounting + "' > \"$last\"\nexit " +
                         std::to_string(status) + "\n");
  }

  ProgramResult Run(const std::vector<std::string>& args, const std::string& input = "",
                    const std::string& printer = "laser") {
    return RunProgram({.program = CupsFilter(), .args = args, .env = {{"PRINTER", printer}}, .input = input});
  }

  TempDir dir_;
};

TEST_F(OppCupsTest, JobReachesTheFilterWithItsIdentityAndOptions) {
  const std::string job = dir_.Write("job.ps", "%!PS\nshowpage\n");
  ProgramResult run = Run({"7", "alice", "Q3 report", "2",
                           "media=A4 job-uuid=urn:uuid:1 title='a b' nobanner job-sheets=none,none "
                           "time-at-creation=1 job-originating-host-name=localhost Duplex=None \"note=it's late\"",
                           job});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "printed\n") << "the filter writes to CUPS's output stream";
  // The copies argument 2 arrives as num-copies=2 after the job's own options, while job-uuid,
  // job-sheets, time-at-creation and job-originating-host-name are left out.
  EXPECT_EQ(ReadFile(dir_.Path("filter.args")),
            "-Plaser\n-j7\n-nalice\n-JQ3 report\n-Zmedia=A4\n-Ztitle='a b'\n-Znobanner\n-ZDuplex=None\n"
            "-Znote=\"it's late\"\n-Znum-copies=2\n/dev/fd/3\n");
  EXPECT_EQ(ReadFile(dir_.Path("filter.in")), "%!PS\nshowpage\n");
}

// Each CUPS option reaches the filter as exactly one option, whatever its
// value holds; the scheduler's job-sheets never does, however spelled. CUPS
// escapes blanks, quotes and backslashes in values with a backslash.
TEST_F(OppCupsTest, ValuesReachTheFilterIntactAndJobSheetsNever) {
  const std::string job = dir_.Write("job.ps", "%!PS\n");
  // A comma or blank puts the value in single quotes, a lone apostrophe in double quotes. With
  // both kinds of quote and a blank neither quoting works, so the option is dropped with a
  // warning; without the blank it passes bare.
  struct Case {
    const char* options;
    const char* arguments;  // the -Z arguments, one a line
    const char* warning;    // a dropped option, or ""
  } cases[] = {
      {"page-ranges=1-3,7", "-Zpage-ranges='1-3,7'\n", ""},
      {"media=A4,Tray2 sides=one-sided", "-Zmedia='A4,Tray2'\n-Zsides=one-sided\n", ""},
      {"note=a\\ b,job-sheets=none", "-Znote='a b,job-sheets=none'\n", ""},
      {"note=it\\'s\\ \\\"x\\\"\\ job-sheets=none", "", "note=it's \"x\" job-sheets=none"},
      {"note=it\\'s\\\"x\\\"", "-Znote=it's\"x\"\n", ""},
      {"title=\\'x", "-Ztitle=\"'x\"\n", ""},
      {"Job-Sheets=standard nojob-sheets JOB-SHEETS", "", ""},
      {"a\\ job-sheets=none=x", "", "a job-sheets=none=x"},
      {"x\\'y", "", "x'y"},
  };
  for (const Case& c : cases) {
    ProgramResult run = Run({"1", "u", "t", "1", c.options, job});
    EXPECT_EQ(run.status, 0) << c.options << ": " << run.err;
    EXPECT_EQ(ReadFile(dir_.Path("filter.args")), std::string("-Plaser\n-j1\n-nu\n-Jt\n") + c.arguments + "/dev/fd/3\n")
        << c.options;
    if (*c.warning) {
      EXPECT_NE(run.err.find(std::string("WARNING: opp-cups: the option \"") + c.warning + "\""), std::string::npos)
          << c.options << ": " << run.err;
    } else {
      EXPECT_EQ(run.err, "") << c.options;
    }
  }
}

TEST_F(OppCupsTest, WithoutAFileTheJobIsStandardInput) {
  // More than a Linux pipe holds by default (65536 bytes), so the job cannot pass through in a
  // single write.
  std::string job(200000, 'j');
  ProgramResult run = Run({"8", "bob", "t", "1", ""}, job);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(dir_.Path("filter.args")), "-Plaser\n-j8\n-nbob\n-Jt\n/dev/fd/3\n");
  EXPECT_TRUE(ReadFile(dir_.Path("filter.in")) == job);
}

// The filter's page counts reach CUPS as its own lines, also from a job
// that failed after some pages went out; nothing else the descriptor
// carries does.
TEST_F(OppCupsTest, FilterAccountingReachesCups) {
  const std::string job = dir_.Write("job.ps", "%!PS\n");
  const std::string lines = "PAGE: total 4\nATTR: job-impressions=4\n";
  for (int status : {0, 1}) {
    // The ERROR line is whole but of a kind that must not pass; the last line has an accepted
    // prefix but no line end, so it must not pass either.
    SetFilterStatus(status, lines + "ERROR: forged\nPAGE: cut");
    ProgramResult run = Run({"1", "u", "t", "1", "", job});
    EXPECT_EQ(run.status, status == 0 ? 0 : 1);
    EXPECT_EQ(run.err.substr(0, lines.size()), lines) << run.err;
    EXPECT_EQ(run.err.find("forged"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("cut"), std::string::npos) << run.err;
  }
}

TEST_F(OppCupsTest, JobThatWasNotPrintedIsAFailure) {
  const std::string empty = dir_.Write("empty.ps", "");
  const std::string job = dir_.Write("job.ps", "%!PS\n");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    std::string printer;
    // Left at 0 where the filter must not run, so that the failure can only come from opp-cups
    // itself.
    int filter_status;
    bool filter_runs;
  } cases[] = {
      {"an empty file", {"1", "u", "t", "1", "", empty}, "", "laser", 0, false},
      {"empty standard input", {"1", "u", "t", "1", ""}, "", "laser", 0, false},
      {"a file that cannot be read", {"1", "u", "t", "1", "", dir_.Path("missing.ps")}, "", "laser", 0, false},
      {"no queue named", {"1", "u", "t", "1", "", job}, "", "", 0, false},
      {"too few arguments", {"1", "u", "t", "1"}, "x", "laser", 0, false},
      {"the filter could not set the job up", {"1", "u", "t", "1", "", job}, "", "laser", 2, true},
      {"the filter could not write the job", {"1", "u", "t", "1", "", job}, "", "laser", 1, true},
  };
  for (const Case& c : cases) {
    // Otherwise the record of an earlier case would pass for a run of this one; removing a missing
    // file is no error.
    std::filesystem::remove(dir_.Path("filter.args"));
    SetFilterStatus(c.filter_status);
    ProgramResult run = Run(c.args, c.input, c.printer);
    // The filter's status 2 also comes out as 1.
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(std::filesystem::exists(dir_.Path("filter.args")), c.filter_runs) << c.what;
    if (c.args.size() >= 5) {
      EXPECT_EQ(run.err.rfind("ERROR: ", 0), 0u) << c.what << ": " << run.err;
    }
  }
}

}  // namespace
}  // namespace orvex::test
