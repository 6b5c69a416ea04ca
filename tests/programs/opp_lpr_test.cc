// opp-lpr against stand-ins for lpr, lpq and lp that record how they were
// called, with a queue listing the test controls.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace orvex::test {
namespace {

class OppLprTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir_.Path("bin"));
    // lpr spools the job: from then on lpq lists it as job 42 of the caller
    // until the test removes the "queued" marker.
    dir_.WriteScript("bin/lpr", "printf '%s\\n' \"$@\" > '" + dir_.Path("lpr.args") + "'\n"
                                "[ -e '" + dir_.Path("lpr.fails") + "' ] && exit 3\n"
                                ": > '" + dir_.Path("queued") + "'\n");
    // lpq answers as BSD lpd's does, or as LPRng's when the "lprng" marker
    // is there (only LPRng's knows -V), or not at all with "no-lpd".
    // With the "hang" marker, lpq never answers (each call noted).
    dir_.WriteScript("bin/lpq", "[ -e '" + dir_.Path("hang") + "' ] && { echo $$ >> '" + dir_.Path("hung") +
                                "'; exec sleep 600; }\n"
                                "[ -e '" + dir_.Path("no-lpd") + "' ] && { echo 'lpq: unknown printer' >&2; exit 1; }\n"
                                "if [ \"$1\" = -V ]; then\n"
                                "  [ -e '" + dir_.Path("lprng") + "' ] || { echo \"lpq: invalid option -- 'V'\" >&2; exit 1; }\n"
                                "  echo 'LPRng-3.8.B, Kerberos5, Copyright 1988-2003 Patrick Powell'\n"
                                "fi\n"
                                "echo 'laser is ready and printing'\n"
                                "echo 'Rank   Owner      Job  Files     Total Size'\n"
                                "[ -e '" + dir_.Path("queued") + "' ] && "
                                "echo \"active $(id -un) 42 report.ps 120 bytes\"\n"
                                "echo \"1st    someone 43 other.ps 10 bytes\"\n");
    dir_.WriteScript("bin/lp", "printf '%s\\n' \"$@\" > '" + dir_.Path("lp.args") + "'\n");
    // CUPS's scheduler knows the queue laser when the "cups" marker is there.
    dir_.WriteScript("bin/lpstat", "if [ -e '" + dir_.Path("cups") + "' ] && [ \"$2\" = laser ]; then\n"
                                   "  echo 'printer laser is idle.  enabled since Mon 01 Jan 2024'; exit 0\n"
                                   "fi\n"
                                   "echo 'lpstat: Invalid destination name in list' >&2; exit 1\n");
  }

  ProgramResult Run(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
    env.emplace("PATH", dir_.Path("bin") + ":/usr/bin:/bin");
    env.emplace("ORVEX_CONFIG", dir_.Path("no-such.cfg"));
    env.emplace("ORVEX_SYSTEM", "");
    env.emplace("PRINTER", "");
    return RunProgram({.program = ORVEX_OPP_LPR, .args = args, .env = env});
  }

  // The -i<id> that lpr was given, as the job-options file's path.
  std::string OptionsFile() {
    std::string args = ReadFile(dir_.Path("lpr.args"));
    size_t at = args.find("\n-i");
    if (at == std::string::npos) return "";
    return "/tmp/opp-jobopts." + args.substr(at + 3, args.find('\n', at + 1) - at - 3);
  }

  static bool Gone(const std::string& path, std::chrono::seconds within) {
    const auto end = std::chrono::steady_clock::now() + within;
    while (std::filesystem::exists(path)) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }

  TempDir dir_;
};

TEST_F(OppLprTest, EachSpoolerGetsTheOptionsInItsOwnForm) {
  ProgramResult lprng = Run({"-S", "lprng", "-P", "laser", "-J", "Q3 report", "-o", "media=A4", "-o",
                             "title='a b'", "report.ps"});
  EXPECT_EQ(lprng.status, 0) << lprng.err;
  EXPECT_EQ(ReadFile(dir_.Path("lpr.args")), "-Plaser\n-J\nQ3 report\n-Zmedia=A4,title='a b'\n--\nreport.ps\n");

  ProgramResult cups = Run({"-S", "cups", "-P", "laser", "-J", "Q3 report", "-o", "media=A4", "report.ps"});
  EXPECT_EQ(cups.status, 0) << cups.err;
  EXPECT_EQ(ReadFile(dir_.Path("lp.args")), "-d\nlaser\n-t\nQ3 report\n-o\nmedia=A4\n--\nreport.ps\n");
}

// The filter splits LPRng's -Z at a comma only before name=value or a
// switch: values may hold commas, but an option must not run into the one
// before it.
TEST_F(OppLprTest, LprngOptionsKeepTheirCommasButNeverRunTogether) {
  ProgramResult ranges = Run({"-S", "lprng", "-o", "page-ranges=1-3,7", "-o", "media=A4", "-o", "collate"});
  EXPECT_EQ(ranges.status, 0) << ranges.err;
  EXPECT_EQ(ReadFile(dir_.Path("lpr.args")), "-Plp\n-Zpage-ranges=1-3,7,media=A4,collate\n--\n");

  for (const std::vector<std::string>& glued :
       {std::vector<std::string>{"-o", "page-ranges=1-3", "-o", "7"}, {"-o", "media=A4", "-o", "Tray2"}}) {
    std::filesystem::remove(dir_.Path("lpr.args"));
    std::vector<std::string> args = {"-S", "lprng"};
    args.insert(args.end(), glued.begin(), glued.end());
    ProgramResult run = Run(args);
    EXPECT_EQ(run.status, 2) << glued[3];
    EXPECT_NE(run.err.find("run into each other"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir_.Path("lpr.args"))) << glued[3];
  }
}

// A file name that looks like an option is a file name: opp-lpr -- -r x
// once made lpr remove x after spooling it.
TEST_F(OppLprTest, FileNamesAreNeverOptionsOfTheSubmitCommand) {
  for (const char* spooler : {"bsd", "lprng", "cups"}) {
    ProgramResult run = Run({"-S", spooler, "-P", "laser", "--", "-r", "victim.ps"});
    EXPECT_EQ(run.status, 0) << spooler << ": " << run.err;
    const std::string args = ReadFile(dir_.Path(std::string(spooler) == "cups" ? "lp.args" : "lpr.args"));
    EXPECT_TRUE(args.ends_with("\n--\n-r\nvictim.ps\n")) << spooler << ": " << args;
    std::filesystem::remove(dir_.Path("queued"));
    if (std::string path = OptionsFile(); !path.empty()) {
      EXPECT_TRUE(Gone(path, std::chrono::seconds(10))) << spooler;
    }
  }
}

// A value that the PostScript stage refuses is refused before any spooler
// sees the job, in the stage's words.
TEST_F(OppLprTest, RefusesAValueThePostScriptStageRefuses) {
  const struct {
    const char* option;
    const char* line;
  } cases[] = {
      {"page-ranges=abc", "page-ranges=abc: \"abc\" is not a page number or range (like 3, 1-5 or 7-)"},
      {"page-ranges='1-99999999999'",
       "page-ranges=1-99999999999: \"1-99999999999\" names a page beyond 2147483647"},
      {" num-copies =0 media=A4", "num-copies=0: not a number from 1 to 9999"},
      // As the filter reads it, the value ends at the blank: empty.
      {"num-copies= 2", "num-copies=: not a number from 1 to 9999"},
      {"number-up=\"3 up\"", "number-up=3 up: not 1, 2, 4, 6, 9 or 16"},
  };
  for (const char* spooler : {"bsd", "lprng", "cups"}) {
    for (const auto& c : cases) {
      ProgramResult run = Run({"-S", spooler, "-P", "laser", "-o", "media=A4", "-o", c.option, "report.ps"});
      EXPECT_EQ(run.status, 2) << spooler << " " << c.option;
      EXPECT_EQ(run.err, std::string("opp-lpr: ") + c.line + "\n") << spooler;
      EXPECT_FALSE(std::filesystem::exists(dir_.Path("lpr.args"))) << spooler << " " << c.option;
      EXPECT_FALSE(std::filesystem::exists(dir_.Path("lp.args"))) << spooler << " " << c.option;
    }
  }
  ProgramResult good = Run({"-S", "cups", "-P", "laser", "-o", "page-ranges=1-3,5", "-o", "number-up=2",
                            "-o", "Page-Set=backwards", "report.ps"});
  EXPECT_EQ(good.status, 0) << good.err;
}

TEST_F(OppLprTest, BsdJobOptionsFileLivesAsLongAsTheJob) {
  ProgramResult run = Run({"-P", "laser", "-J", "report.ps", "-o", "media=A4", "-o", "Duplex=None", "report.ps"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string path = OptionsFile();
  ASSERT_FALSE(path.empty()) << ReadFile(dir_.Path("lpr.args"));
  const long id = std::stol(path.substr(path.rfind('.') + 1));
  EXPECT_GE(id, 1);
  EXPECT_LE(id, 9999999) << "lpd passes at most seven digits of the indent";
  EXPECT_EQ(ReadFile(dir_.Path("lpr.args")),
            "-Plaser\n-i" + std::to_string(id) + "\n-J\nreport.ps\n--\nreport.ps\n");
  EXPECT_EQ(ReadFile(path), "media=A4 Duplex=None\nlaser\n");
  struct stat info {};
  ASSERT_EQ(lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  EXPECT_EQ(info.st_uid, getuid());

  // Still queued: the file stays for the filter's next run.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_TRUE(std::filesystem::exists(path));
  std::filesystem::remove(dir_.Path("queued"));
  EXPECT_TRUE(Gone(path, std::chrono::seconds(10))) << path << " outlived its job";
}

TEST_F(OppLprTest, NothingIsLeftWhenLprRefuses) {
  WriteFile(dir_.Path("lpr.fails"), "");
  ProgramResult run = Run({"-P", "laser", "-o", "media=A4", "report.ps"});
  EXPECT_EQ(run.status, 3) << "lpr's own status";
  const std::string path = OptionsFile();
  ASSERT_FALSE(path.empty());
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(OppLprTest, OptionsTheFilterCannotReadAreRefused) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"a line end in an option", {"-o", "title=a\nb"}},
      {"a line end in the queue", {"-P", "la\nser"}},
      {"a file larger than the filter reads", {"-P", "laser", "-o", "title=" + std::string(65536 - 12, 'x')}},
  };
  for (const Case& c : cases) {
    ProgramResult run = Run(c.args);
    EXPECT_EQ(run.status, 2) << c.what;
    EXPECT_FALSE(std::filesystem::exists(dir_.Path("lpr.args"))) << c.what << ": lpr ran";
  }
  ProgramResult over = Run({"-P", "laser", "-o", "title=" + std::string(65536 - 12, 'x')});
  EXPECT_EQ(over.err,
            "opp-lpr: the options make a job-options file of 65537 bytes, more than the 65536 bytes the filter "
            "reads\n");
}

// The options may fill the file up to the size the filter reads, far more
// than the 1023 characters of an old line buffer.
TEST_F(OppLprTest, OptionsUpToTheFilesBoundReachTheFile) {
  const std::string options = "title=" + std::string(65536 - 13, 'x');  // + "\nlaser\n": 65536 bytes
  ProgramResult run = Run({"-P", "laser", "-o", options, "report.ps"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string path = OptionsFile();
  EXPECT_EQ(ReadFile(path), options + "\nlaser\n");
  std::filesystem::remove(dir_.Path("queued"));
  EXPECT_TRUE(Gone(path, std::chrono::seconds(10))) << path << " outlived its job";
}

// An lpq that never answers holds up neither the submission nor the
// removal of the job-options file: each query is given up after its
// bound, its process group killed, and the watcher polls on.
TEST_F(OppLprTest, AHungLpqIsGivenUpAndTheFileStillGoes) {
  WriteFile(dir_.Path("hang"), "");
  ProgramResult run = Run({"-S", "bsd", "-P", "laser", "-o", "media=A4", "report.ps"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string path = OptionsFile();
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(std::filesystem::exists(path));
  // opp-lpr's own query hung, and so does the watcher's first.
  const auto calls = [&] {
    std::string hung = ReadFile(dir_.Path("hung"));
    return std::count(hung.begin(), hung.end(), '\n');
  };
  for (int i = 0; i < 300 && calls() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(calls(), 2) << "opp-lpr asked lpq once, its watcher once";
  std::filesystem::remove(dir_.Path("hang"));
  std::filesystem::remove(dir_.Path("queued"));
  EXPECT_TRUE(Gone(path, std::chrono::seconds(30))) << path << " outlived its job";
  std::istringstream hung(ReadFile(dir_.Path("hung")));
  for (pid_t pid; hung >> pid;) EXPECT_NE(kill(pid, 0), 0) << "a hung lpq was left running";
}

TEST_F(OppLprTest, SpoolerComesFromTheFlagTheEnvironmentOrTheConfiguration) {
  const std::string config = dir_.Write("orvexprint.cfg", "<orvex root=\"/x\" system=\"CUPS\"/>\n");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    const char* ran;  // the stand-in that recorded the job
  } cases[] = {
      {"nothing says: the spooler that answers", {}, {}, "lpr.args"},
      {"the configuration", {}, {{"ORVEX_CONFIG", config}}, "lp.args"},
      {"ORVEX_SYSTEM over the configuration", {}, {{"ORVEX_CONFIG", config}, {"ORVEX_SYSTEM", "lprng"}},
       "lpr.args"},
      {"-S over everything", {"-S", "cups"}, {{"ORVEX_SYSTEM", "bsd"}}, "lp.args"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(dir_.Path("lpr.args"));
    std::filesystem::remove(dir_.Path("lp.args"));
    ProgramResult run = Run(c.args, c.env);
    EXPECT_EQ(run.status, 0) << c.what << ": " << run.err;
    EXPECT_TRUE(std::filesystem::exists(dir_.Path(c.ran))) << c.what;
    // The job leaves the queue, so that opp-lpr's watcher ends with the test.
    std::filesystem::remove(dir_.Path("queued"));
    if (std::string path = OptionsFile(); !path.empty()) {
      EXPECT_TRUE(Gone(path, std::chrono::seconds(10))) << c.what;
    }
  }
  EXPECT_EQ(Run({"-S", "pdq"}).status, 2);
}

// Without -S, ORVEX_SYSTEM or a configuration the caller may read (as on
// a print server whose configuration only the spooler reads), the spooler
// that answers for the queue takes the job, its options in that spooler's
// form; when none does, the job is refused rather than handed to a guess
// that would drop its options.
TEST_F(OppLprTest, WithoutASayTheSpoolerThatAnswersTakesTheJob) {
  struct Case {
    const char* what;
    std::vector<const char*> markers;
    const char* recorded;  // the stand-in's record, "" when none may run
    const char* options;   // how the options appear in it
  } cases[] = {
      {"LPRng's lpq", {"lprng"}, "lpr.args", "\n-Zmedia=A4\n"},
      {"CUPS's scheduler, also where BSD lpd's lpq answers", {"cups"}, "lp.args", "\n-o\nmedia=A4\n"},
      {"LPRng before CUPS: its lpstat imitates CUPS's", {"lprng", "cups"}, "lpr.args", "\n-Zmedia=A4\n"},
      {"BSD lpd's lpq", {}, "lpr.args", "\n-i"},
      {"nothing answers", {"no-lpd"}, "", ""},
  };
  for (const Case& c : cases) {
    for (const char* file : {"lprng", "cups", "no-lpd", "lpr.args", "lp.args"}) std::filesystem::remove(dir_.Path(file));
    for (const char* marker : c.markers) WriteFile(dir_.Path(marker), "");
    ProgramResult run = Run({"-P", "laser", "-o", "media=A4", "report.ps"});
    if (*c.recorded) {
      EXPECT_EQ(run.status, 0) << c.what << ": " << run.err;
      const std::string args = ReadFile(dir_.Path(c.recorded));
      EXPECT_NE(args.find(c.options), std::string::npos) << c.what << ": " << args;
    } else {
      EXPECT_EQ(run.status, 2) << c.what;
      EXPECT_FALSE(std::filesystem::exists(dir_.Path("lpr.args"))) << c.what;
      EXPECT_FALSE(std::filesystem::exists(dir_.Path("lp.args"))) << c.what;
      EXPECT_NE(run.err.find("no spooler answers for the queue laser"), std::string::npos) << run.err;
    }
    std::filesystem::remove(dir_.Path("queued"));
    if (std::string path = OptionsFile(); !path.empty() && std::string(c.options) == "\n-i") {
      EXPECT_TRUE(Gone(path, std::chrono::seconds(10))) << c.what;
    }
  }
}

}  // namespace
}  // namespace orvex::test
