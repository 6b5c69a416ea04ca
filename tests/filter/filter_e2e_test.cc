// End-to-end runs of opp-filter as a spooler starts it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/backend/cups/cupsd_harness.h"
#include "tests/support/eventually.h"
#include "tests/support/filter_harness.h"

namespace orvex::test {
namespace {

constexpr char kPrintcap[] =
    "# test queues\n"
    "laser|Office laser:\\\n"
    "\t:lp=/dev/null:sd=/var/spool/lpd/laser:\n"
    "plain:lp=/dev/null:\n";

class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CanIsolatePrintcap()) {
      GTEST_SKIP() << "needs root and unshare to hide the machine's /etc/printcap";
    }
  }

  // An LPRng set-up with printers laser (the package's example PPD) and plain
  // (no PPD), plus `extra` saved settings on laser.
  void ConfigureLprng(const std::string& laser_options = "", const std::string& system = "lprng") {
    root_.Configure(system,
                    "  <printer queue=\"laser\" ppd=\"" ORVEX_SOURCE_DIR "/examples/orvex-laser.ppd\">" +
                        laser_options + "</printer>\n" +
                        "  <printer queue=\"plain\" ppd=\"missing.ppd\"/>\n",
                    kPrintcap);
  }

  FilterRoot root_;
};

std::string AllBytes() {
  std::string bytes;
  for (int repeat = 0; repeat < 40; ++repeat) {
    for (int c = 0; c < 256; ++c) bytes.push_back(static_cast<char>(c));
  }
  return bytes;
}

TEST_F(FilterTest, RawJobIsCopiedByteForByte) {
  ConfigureLprng("<option name=\"raw\" value=\"false\"/>");
  root_.InstallRecorder("filters/pstops");
  const std::string job = AllBytes();
  FilterResult run = root_.Run({"-Plaser", "-Jjob", "-j7", "-nalice"}, job);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out == job) << "output differs from the job: " << run.out.size() << " bytes";
  EXPECT_FALSE(std::filesystem::exists(root_.Path("filters/pstops.args")))
      << "a raw job must not pass through the PostScript stage";
}

// The filter's own main road installs the fatal-signal handlers: a fault
// in the middle of a job ends it with 100 + the signal and a stack dump.
TEST_F(FilterTest, FatalSignalMidJobEndsWithOneHundredPlusItsNumber) {
  ConfigureLprng("<option name=\"raw\" value=\"1\"/>");
  RunningFilter filter = root_.Start({"-Plaser"});
  ASSERT_TRUE(filter.Feed("first bytes of the job\n"));
  EXPECT_TRUE(Eventually([&] { return root_.Read("run.out") == "first bytes of the job\n"; }))
      << "the job is under way";
  kill(filter.pid(), SIGSEGV);
  FilterResult run = filter.Finish();
  EXPECT_EQ(run.status, 100 + SIGSEGV) << run.err;
  EXPECT_NE(run.err.find("Caught fatal signal 11!! Aborting."), std::string::npos) << run.err;
}

// A job the spooler removes mid-job (LPRng's lprm, CUPS's cancel: SIGTERM;
// BSD lpd's lprm: SIGINT) is on record once, as removed, in the system log
// and LPRng's af= file, with nothing counted; the filter still ends by the
// signal. The job's input stays open, so only the signal ends it: a raw job
// under way, and one whose stage (which shows it started) waits for the rest.
TEST_F(FilterTest, RemovedJobIsRecordedOnceAndEndsByTheSignal) {
  root_.CaptureSystemLog();
  ConfigureLprng();
  root_.InstallRecorder("filters/pstops");
  // A descriptor 3 the test ran with would be LPRng's accounting one.
  root_.SetCommandPrefix({"/bin/sh", "-c", "exec \"$@\" 3>&-", "sh"});
  std::string pages;
  for (int n = 1; n <= 2000; ++n) pages += "%%Page: " + std::to_string(n) + " " + std::to_string(n) + "\nshowpage\n";
  const struct {
    std::vector<std::string> options;
    std::string first;
    std::string format;
    std::string underWay;  // a file that is not empty once the job is under way
    int signal;
  } cases[] = {
      {{"-Zraw"}, "first bytes of the job\n", "raw", "run.out", SIGTERM},
      {{}, "%!PS-Adobe-3.0\n%%EndComments\n" + pages, "PostScript", "filters/pstops.args", SIGTERM},
      {{"-Zraw"}, "first bytes of the job\n", "raw", "run.out", SIGINT},
  };
  for (const auto& c : cases) {
    const std::string af = root_.Path("acct");
    root_.Write("acct", "");
    std::vector<std::string> args = {"-Plaser", "-Jreport", "-j9", "-nalice", "-hws1"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(af);
    RunningFilter filter = root_.Start(args);
    ASSERT_TRUE(filter.Feed(c.first)) << c.format;
    ASSERT_TRUE(Eventually([&] { return !root_.Read(c.underWay).empty(); })) << c.format << ": the job is under way";
    kill(filter.pid(), c.signal);
    const FilterResult run = filter.Finish();
    EXPECT_EQ(run.status, 1000 + c.signal) << c.format << run.err << run.log;
    const std::string fields = "queue=laser user=alice host=ws1 id=9 name=report format=" + c.format +
                               " pages=not-counted bytes=not-counted status=removed\n";
    const size_t record = run.log.find("accounting: time=");
    ASSERT_NE(record, std::string::npos) << c.format << run.log;
    EXPECT_EQ(run.log.find(fields, record), record + 37) << c.format << run.log;
    EXPECT_EQ(run.log.find("accounting: ", record + 1), std::string::npos) << c.format << run.log;
    const std::string line = root_.Read("acct");
    EXPECT_EQ(line.substr(0, 13), "opp-filter '-") << c.format << line;
    EXPECT_EQ(line.substr(line.find("' '-Plaser'")),
              "' '-Plaser' '-nalice' '-Hws1' '-j9' '-Jreport' '-F" + c.format +
                  "' '-pnot-counted' '-bnot-counted' '-Sremoved'\n")
        << c.format;
  }
}

// LPRng's accounting program may not read: the removed job's record then
// cannot be written, and the filter still ends, by the signal. Its
// descriptor 3 is a FIFO already full, which the test holds open unread.
TEST_F(FilterTest, RemovedJobEndsThoughItsRecordCannotBeWritten) {
  ConfigureLprng("<option name=\"raw\" value=\"1\"/>");
  const std::string fifo = root_.Path("acct.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  UniqueFd reader(open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  UniqueFd writer(open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(reader && writer);
  const std::string block(4096, 'x');
  while (write(writer.get(), block.data(), block.size()) > 0) {
  }
  root_.SetTimeLimit(30);
  root_.SetCommandPrefix({"/bin/sh", "-c", "exec \"$@\" 3>'" + fifo + "'", "sh"});
  RunningFilter filter = root_.Start({"-Plaser", "-Jreport", "-nalice", "|/usr/local/bin/accounting"});
  ASSERT_TRUE(filter.Feed("first bytes of the job\n"));
  ASSERT_TRUE(Eventually([&] { return !root_.Read("run.out").empty(); })) << "the job is under way";
  kill(filter.pid(), SIGTERM);
  const FilterResult run = filter.Finish();
  EXPECT_EQ(run.status, 1000 + SIGTERM) << run.err;
}

TEST_F(FilterTest, StageGetsQueueIdentityCopiesAndOptionText) {
  ConfigureLprng();
  root_.InstallRecorder("filters/pstops");
  FilterResult run = root_.Run({"-Pplain", "-Jreport.ps", "-j42", "-nbob", "-Znum-copies=3,foo=bar",
                                "-Ztitle=x"},
                               "%!PS\nshowpage\n");
  EXPECT_EQ(run.status, 0) << run.err;
  // plain has no PPD: no job header and no trailer around the stage output.
  EXPECT_EQ(run.out, "%!PS\nshowpage\n");
  EXPECT_EQ(root_.Read("filters/pstops.args"),
            "plain\nbob\nreport.ps\n3\nnum-copies=3 foo=bar title=x \n3\n");
}

// A -Z argument's commas separate options only where a value cannot go on:
// page ranges and media lists keep theirs.
TEST_F(FilterTest, CommasInsideValuesReachTheStage) {
  ConfigureLprng();
  root_.InstallRecorder("filters/pstops");
  FilterResult run = root_.Run({"-Pplain", "-Zpage-ranges=1-3,7,media=A4,Tray2,collate"}, "%!PS\nshowpage\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(root_.Read("filters/pstops.args"), "plain\n(none)\n(none)\n1\npage-ranges=1-3,7 media=A4,Tray2 collate \n3\n");
}

TEST_F(FilterTest, WithoutJobIdentityTheStageSeesNone) {
  ConfigureLprng();
  root_.InstallRecorder("filters/pstops");
  FilterResult run = root_.Run({"-Pplain"}, "%!PS\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(root_.Read("filters/pstops.args"), "plain\n(none)\n(none)\n1\n\n3\n");
}

TEST_F(FilterTest, DisabledStagePassesPostScriptUnchanged) {
  ConfigureLprng();
  root_.InstallRecorder("filters/pstops");
  FilterResult run = root_.Run({"-Pplain", "-Zdis-p2p=yes"}, "%!PS\n(x) show\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "%!PS\n(x) show\n");
  EXPECT_FALSE(std::filesystem::exists(root_.Path("filters/pstops.args")));
}

TEST_F(FilterTest, RealStageMakesCopiesTakeEffect) {
  ConfigureLprng();
  root_.InstallRealPstops();
  FilterResult run = root_.Run({"-Pplain", "-Znum-copies=2"}, "%!PS-Adobe-3.0\n%%EndComments\nshowpage\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("<< /NumCopies 2 >> setpagedevice"), std::string::npos) << run.out;
}

// An LPRng or BSD job, through the filter and its PostScript stage, loads
// none of the libraries that only the CUPS backend needs; the dynamic
// loader's own trace says what each process loaded.
TEST_F(FilterTest, LprAndBsdJobsLoadNothingThatOnlyCupsNeeds) {
  for (const char* system : {"lprng", "bsd"}) {
    ConfigureLprng("", system);
    root_.InstallRealPstops();
    FilterResult run = root_.Run({"-Pplain", "-Znum-copies=2"}, "%!PS-Adobe-3.0\n%%EndComments\nshowpage\n",
                                 {{"LD_DEBUG", "libs"}});
    EXPECT_EQ(run.status, 0) << system << "\n" << run.err;
    EXPECT_NE(run.out.find("<< /NumCopies 2 >> setpagedevice"), std::string::npos) << system << ": " << run.out;
    EXPECT_NE(run.err.find("libxml2"), std::string::npos) << system << ": no loader trace\n" << run.err;
    for (const char* library : {"orvex-cups", "libcups", "libgnutls", "libavahi", "libgssapi", "libkrb5",
                                "libdbus", "libsystemd", "libgcrypt", "libp11-kit"}) {
      EXPECT_EQ(run.err.find(library), std::string::npos) << system << " job loaded " << library;
    }
  }
}

// The CUPS backend is a module of the package root; without it a CUPS job
// cannot be set up, and says so the way any unusable backend does.
TEST_F(FilterTest, CupsJobWithoutTheBackendModuleCannotBeSetUp) {
  root_.Configure("cups", "  <option name=\"restart\" value=\"/bin/true\"/>\n", "");
  std::filesystem::remove(root_.Path("backends/orvex-cups.so"));
  FilterResult run = root_.Run({"-Plaser"}, "job\n");
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("FATAL: Could not configure the printing system backend!"), std::string::npos) << run.err;
}

// The number of times `part` occurs in `text`.
int Occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_F(FilterTest, RealStageGivesBannersAndJobThePrintersSettings) {
  ConfigureLprng("<option name=\"Duplex\" value=\"DuplexNoTumble\"/>");
  root_.InstallRealPstops();
  root_.InstallBanners();
  FilterResult run = root_.Run({"-Plaser", "-Zmedia=A4,job-sheets=standard_confidential"}, "%!PS\n(job) show\n");
  EXPECT_EQ(run.status, 0) << run.err;
  // Each of the three streams: the saved duplex and the job's page size.
  EXPECT_EQ(Occurrences(run.out, "%%BeginFeature: *PageSize A4\n"), 3) << run.out;
  EXPECT_EQ(Occurrences(run.out, "%%BeginFeature: *Duplex DuplexNoTumble\n"), 3);
  EXPECT_EQ(Occurrences(run.out, "@PJL ENTER LANGUAGE = POSTSCRIPT\n"), 3);
  EXPECT_NE(run.out.find("@PJL ENTER LANGUAGE = POSTSCRIPT\n%!PS\n[{\n%%BeginFeature: *PageSize A4\n"),
            std::string::npos);
}

// Many programs write no trailer: the end of the input ends the last page,
// and the job prints once, whole, with status 0.
TEST_F(FilterTest, DocumentWithoutTrailerPrintsOnce) {
  ConfigureLprng();
  root_.InstallRealPstops();
  FilterResult run = root_.Run({"-Plaser"}, "%!PS-Adobe-3.0\n%%Page: 1 1\n(no trailer) show\nshowpage");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Occurrences(run.out, "(no trailer) show\n"), 1) << run.out;
  EXPECT_NE(run.out.find("(no trailer) show\nshowpage\n%%Trailer\n%%Pages: 1\n%%EOF\n\x1b%-12345X@PJL EOJ"),
            std::string::npos)
      << run.out;
}

// The stage stops at a fault after the pages before it went to the
// spooler, which prints them at once: status 2, so that lpd does not run
// the job again and print them twice.
TEST_F(FilterTest, DocumentTheStageCannotRewriteFailsTheJob) {
  ConfigureLprng();
  root_.InstallRealPstops();
  FilterResult run =
      root_.Run({"-Plaser"}, "%!PS-Adobe-3.0\n%%Page: 1 1\n(first) show showpage\n%%Page: (cover)\n%%EOF\n");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find("(first) show showpage\n"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("pstops: a %%Page comment has no page number: \"%%Page: (cover)\""), std::string::npos)
      << run.err;
}

// A value the stage refuses can never print: the job ends before anything
// reaches the printer (not even the PJL header), with status 2, which lpd
// takes for a job not to run again, and one line that names the option and
// its value in the system log and on standard error, the printer's log
// under lpd.
TEST_F(FilterTest, RefusedOptionEndsTheJobBeforeItsFirstByte) {
  root_.CaptureSystemLog();
  const std::string laser = "  <printer queue=\"laser\" ppd=\"" ORVEX_SOURCE_DIR "/examples/orvex-laser.ppd\"";
  root_.Configure("lprng", laser + "/>\n", kPrintcap);
  root_.InstallRealPstops();
  root_.InstallBanners();
  const std::string job = "%!PS-Adobe-3.0\n%%Page: 1 1\nshowpage\n%%EOF\n";
  const struct {
    std::vector<std::string> options;
    std::string line;
  } cases[] = {
      {{"-Zpage-ranges=abc"}, "page-ranges=abc: \"abc\" is not a page number or range (like 3, 1-5 or 7-)"},
      {{"-Zpage-ranges=1-99999999999"}, "page-ranges=1-99999999999: \"1-99999999999\" names a page beyond 2147483647"},
      {{"-Zmedia=A4", "-Znum-copies=0"}, "num-copies=0: not a number from 1 to 9999"},
      {{"-Zpage-set=sideways", "-Zjob-sheets=standard"}, "page-set=sideways: not odd, even or all"},
      // A raw job still has its banners pass through the stage.
      {{"-Zraw", "-Zjob-sheets=standard", "-Znumber-up=3"}, "number-up=3: not 1, 2, 4, 6, 9 or 16"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-Plaser", "-Jreport", "-j5", "-nalice"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    FilterResult run = root_.Run(args, job);
    EXPECT_EQ(run.status, 2) << c.line << "\n" << run.err << run.log;
    EXPECT_EQ(run.out, "") << c.line;
    // The refused job is on record once, with nothing printed.
    const size_t record = run.log.find("accounting: ");
    EXPECT_EQ(run.log.substr(0, record), "Job refused: " + c.line + "\n");
    EXPECT_NE(run.log.find(" queue=laser user=alice host= id=5 name=report format=", record), std::string::npos)
        << run.log;
    EXPECT_NE(run.log.find(" pages=0 copies=1 sheets=0 impressions=0 bytes=0 status=dropped\n", record),
              std::string::npos)
        << run.log;
    EXPECT_EQ(run.log.find("accounting: ", record + 1), std::string::npos) << run.log;
    EXPECT_EQ(run.err, "opp-filter: job refused: " + c.line + "\n");
  }

  // Options that no stage sees do not stop a job: a raw job without
  // banners, and a printer whose stage is switched off.
  FilterResult raw = root_.Run({"-Plaser", "-Zraw", "-Zpage-ranges=abc"}, job);
  EXPECT_EQ(raw.status, 0) << raw.err << raw.log;
  EXPECT_EQ(raw.out, job);
  root_.Configure("lprng", laser + "><option name=\"dis-p2p\" value=\"1\"/></printer>\n", kPrintcap);
  FilterResult off = root_.Run({"-Plaser", "-Zpage-ranges=abc"}, job);
  EXPECT_EQ(off.status, 0) << off.err << off.log;
  EXPECT_NE(off.out.find(job), std::string::npos) << off.out;
}

TEST_F(FilterTest, PjlHeaderAndTrailerFrameTheJob) {
  ConfigureLprng();
  root_.InstallRecorder("filters/pstops");
  FilterResult run = root_.Run({"-Plaser", "-J/home/alice/report.ps", "-j42", "-nalice",
                                "-ZJCLResolution=300dpi"},
                               "%!PS\nshowpage\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "\x1b%-12345X"
            "@PJL JOB NAME = \"report.ps\" DISPLAY = \"42 alice report.ps\"\n"
            "@PJL SET ECONOMODE=OFF\n"
            "@PJL SET RESOLUTION=300\n"
            "@PJL ENTER LANGUAGE = POSTSCRIPT\n"
            "%!PS\nshowpage\n"
            "\x1b%-12345X@PJL EOJ\n\x1b%-12345X");
}

TEST_F(FilterTest, BannersFrameTheJobWithTheJobsValues) {
  ConfigureLprng();
  root_.InstallRecorder("filters/pstops");
  root_.InstallBanners();
  FilterResult run = root_.Run({"-Pplain", "-Ja/b & c\\d", "-j9", "-ncarol",
                                "-Zjob-sheets=standard_confidential"},
                               "%!PS\nJOB\n");
  EXPECT_EQ(run.status, 0) << run.err;
  size_t job = run.out.find("%!PS\nJOB\n");
  ASSERT_NE(job, std::string::npos);
  size_t standard = run.out.find("Standard banner page");
  size_t confidential = run.out.find("Confidential banner page");
  ASSERT_NE(standard, std::string::npos);
  ASSERT_NE(confidential, std::string::npos);
  EXPECT_LT(standard, job);
  EXPECT_GT(confidential, job);
  for (const char* value : {"(plain) show\n", "(9) show\n", "(a/b & c\\\\d) show\n", "(carol) show\n"}) {
    EXPECT_NE(run.out.find(value), std::string::npos) << value;
  }
  EXPECT_EQ(run.out.find("{job"), std::string::npos) << "every placeholder is replaced";
}

// Job names that once made the stage reject the banner, so that the job
// never printed: a control byte, and lines of the document's structure.
// Each is shown inside a string of the banner, where no line starts.
TEST_F(FilterTest, HostileJobNamesLeaveTheBannerWhole) {
  ConfigureLprng();
  root_.InstallRealPstops();
  root_.InstallBanners();
  const std::string job = "%!PS-Adobe-3.0\n%%Page: 1 1\n(job) show showpage\n%%EOF\n";
  const struct {
    std::string name;
    std::string shown;  // inside the banner's string
  } cases[] = {
      {"a\x01title", "a\\001title"},
      {"%%Page: 2 2", "%%Page: 2 2"},
      {"%%BeginBinary: 999999", "%%BeginBinary: 999999"},
      {"x\n%%Trailer", "x\\012%%Trailer"},
  };
  for (const auto& [name, shown] : cases) {
    FilterResult run = root_.Run({"-Plaser", "-J" + name, "-Zjob-sheets=standard"}, job);
    EXPECT_EQ(run.status, 0) << run.err;
    // The banner's page and the job's, each counted once.
    EXPECT_EQ(Occurrences(run.out, "\n%%Page: "), 2) << run.out;
    EXPECT_EQ(Occurrences(run.out, "\n%%Pages: 1\n"), 2) << run.out;
    EXPECT_EQ(Occurrences(run.out, "(job) show showpage\n"), 1);
    EXPECT_NE(run.out.find("(Title:) 540 label (" + shown + ") show\n"), std::string::npos)
        << run.out;
  }
}

TEST_F(FilterTest, MissingBannerIsSkipped) {
  ConfigureLprng();
  root_.InstallRecorder("filters/pstops");
  root_.InstallBanners();
  for (const char* sheets : {"-Zjob-sheets=../orvexprint.cfg", "-Zjob-sheets=nosuch", "-Zjob-sheets=none"}) {
    FilterResult run = root_.Run({"-Pplain", sheets}, "%!PS\nJOB\n");
    EXPECT_EQ(run.status, 0) << sheets;
    EXPECT_EQ(run.out, "%!PS\nJOB\n") << sheets;
  }
}

TEST_F(FilterTest, FailedBannerCopyStopsTheJob) {
  ConfigureLprng();
  root_.InstallRecorder("filters/pstops");
  root_.InstallBanners();
  FilterResult run = root_.Run({"-Pplain", "-Zjob-sheets=standard,confidential"}, "%!PS\nJOB\n", {},
                               "/dev/full");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("CopyData / write: No space left on device"), std::string::npos) << run.err;
  // The stage ran for the leading banner only.
  EXPECT_EQ(root_.Read("filters/pstops.args").rfind("plain\n", 0), 0u);
}

TEST_F(FilterTest, OutputFailuresEndWithStatusOne) {
  ConfigureLprng("<option name=\"raw\" value=\"1\"/>");
  FilterResult full = root_.Run({"-Plaser"}, "data", {}, "/dev/full");
  EXPECT_EQ(full.status, 1);

  // A reader that has gone away: the write fails instead of killing the filter.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  std::string reader = "/dev/fd/" + std::to_string(fds[1]);
  FilterResult gone = root_.Run({"-Plaser"}, "data", {}, reader);
  close(fds[1]);
  EXPECT_EQ(gone.status, 1);
  EXPECT_NE(gone.err.find("CopyData / write: Broken pipe - copied 0 bytes"), std::string::npos) << gone.err;
}

TEST_F(FilterTest, PjlHeaderThatCannotBeWrittenFailsTheJob) {
  // A stage that writes nothing leaves only the header and trailer writes
  // to fail; a printer that never got them has not printed the job.
  ConfigureLprng();
  root_.Write("filters/pstops", "#!/bin/sh\ncat > /dev/null\n", 0755);
  FilterResult full = root_.Run({"-Plaser"}, "%!PS\n", {}, "/dev/full");
  EXPECT_EQ(full.status, 1) << full.err;
}

TEST_F(FilterTest, SetupFailuresEndWithStatusTwo) {
  ConfigureLprng();
  EXPECT_EQ(root_.Run({"-Pnosuch"}, "").status, 2);
  EXPECT_EQ(root_.Run({}, "").status, 2) << "no printer named anywhere";
  EXPECT_EQ(root_.Run({"-P", "laser"}, "").status, 2) << "-P alone names the empty printer";
  EXPECT_EQ(root_.Run({"-Plaser"}, "", {{"ORVEX_CONFIG", root_.Path("missing.cfg")}}).status, 2);
}

// Start-up drops the printers of queues the spooler does not know. A job
// that then cannot be set up writes that back all the same; a start-up that
// failed writes nothing.
TEST_F(FilterTest, OnlyALoadedConfigurationIsWrittenBack) {
  ConfigureLprng("", "lprng");
  const std::string document = root_.Read("orvexprint.cfg");
  const std::string with_gone =
      document.substr(0, document.rfind("</orvex>")) + "  <printer queue=\"gone\" ppd=\"g.ppd\"/>\n</orvex>\n";
  ASSERT_NE(with_gone.find("queue=\"gone\""), std::string::npos);

  root_.Write("orvexprint.cfg", with_gone);
  EXPECT_EQ(root_.Run({"-Pnosuch"}, "").status, 2);
  const std::string saved = root_.Read("orvexprint.cfg");
  EXPECT_EQ(saved.find("queue=\"gone\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("queue=\"laser\""), std::string::npos) << saved;

  // No backend for the system: start-up stops before the printers.
  std::string unserved = with_gone;
  unserved.replace(unserved.find("system=\"lprng\""), 14, "system=\"gnu\"");
  root_.Write("orvexprint.cfg", unserved);
  EXPECT_EQ(root_.Run({"-Plaser"}, "").status, 2);
  EXPECT_EQ(root_.Read("orvexprint.cfg"), unserved);
}

TEST_F(FilterTest, PrinterNameSources) {
  ConfigureLprng("<option name=\"raw\" value=\"1\"/>");
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int status;
  } cases[] = {
      {{"-Pplain"}, {{"PRINTER", "laser"}}, 0},
      {{"-Plaser", "-Pnosuch"}, {}, 2},
      {{"-Pnosuch", "-Plaser"}, {}, 0},
      {{}, {{"PRINTCAP_ENTRY", "laser|Office laser:lp=/dev/null:"}}, 0},
      {{}, {{"PRINTCAP_ENTRY", "laser\n:lp=/dev/null:"}}, 0},
      {{"-PLASER"}, {}, 0},
      {{"-POffice laser"}, {}, 0},
  };
  for (const Case& c : cases) {
    FilterResult run = root_.Run(c.args, "x", c.env);
    EXPECT_EQ(run.status, c.status) << (c.args.empty() ? "env" : c.args[0]);
    if (c.status == 0) {
      EXPECT_EQ(run.out, "x");
    }
  }
}

TEST_F(FilterTest, BsdConnectionDeliversThroughTheIoProgram) {
  ConfigureLprng("", "bsd");
  // Give laser a connection; raw keeps the bytes exact.
  std::string config = root_.Read("orvexprint.cfg");
  config.replace(config.find("<printer queue=\"laser\""), 22,
                 "<printer queue=\"laser\" connection=\"socket\"");
  root_.Write("orvexprint.cfg", config);
  // The program records its arguments, then the job's identity as it
  // arrived in the environment.
  root_.Write("filters/socketprint",
              "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" -- \"$ORVEX_JOB_QUEUE\" \"$ORVEX_JOB_USER\" \"$ORVEX_JOB_HOST\" "
              "\"$ORVEX_JOB_NAME\" \"$ORVEX_JOB_ID\" > '" +
                  root_.Path("io.args") + "'\ncat\n: > '" + root_.Path("io.done") + "'\n",
              0755);
  std::string id = "orvextest" + std::to_string(getpid());
  std::string options_file = "/tmp/opp-jobopts." + id;
  std::ofstream(options_file) << "raw=1\nlaser\n";
  const std::string job = AllBytes();
  FilterResult run = root_.Run({"-i" + id, "-n", "dave", "-j", "-nroot", "-h", "host"}, job,
                               {{"ORVEX_JOB_USER", "root"}});
  std::filesystem::remove(options_file);
  EXPECT_EQ(run.status, 0) << run.err;
  // The filter returns only once its I/O program has delivered the job.
  EXPECT_TRUE(std::filesystem::exists(root_.Path("io.done")));
  EXPECT_TRUE(run.out == job) << "output differs from the job: " << run.out.size() << " bytes";
  // Nothing of the spooler's arguments, and nothing the spooler's own
  // environment held: the identity as the filter read it.
  EXPECT_EQ(root_.Read("io.args"), root_.Path("filters/socketprint") + "\n--\nlaser\ndave\nhost\n-nroot\n\n");
}

// Under LPRng the filter delivers a printer with a connection itself, as
// under BSD lpd: the queue's lp= (then /dev/null) gets nothing.
TEST_F(FilterTest, LprngConnectionDeliversThroughTheIoProgram) {
  LoopbackPrinter printer;
  ConfigureLprng("<option name=\"raw\" value=\"1\"/>");
  std::string config = root_.Read("orvexprint.cfg");
  config.replace(config.find("<printer queue=\"laser\""), 22,
                 "<printer queue=\"laser\" connection=\"socket\" device=\"127.0.0.1:" +
                     std::to_string(printer.port()) + "\"");
  root_.Write("orvexprint.cfg", config);
  std::filesystem::copy_file(ORVEX_SOCKETPRINT, root_.Path("filters/socketprint"));
  const std::string job = AllBytes();
  FilterResult run = root_.Run({"-Plaser", "-Jjob", "-j7", "-nalice"}, job);
  EXPECT_EQ(run.status, 0) << run.err;
  // Else nothing ever connects to the printer.
  ASSERT_EQ(run.out, "") << "the job went to standard output";
  EXPECT_TRUE(printer.Received() == job) << printer.Received().size() << " bytes arrived";
}

// CUPS delivers what its filters write through the queue's own device: a
// printer whose connection names an I/O program would get the job twice,
// or another printer would, so such a job is refused at set-up and says
// why. A connection that names no I/O program changes nothing.
TEST_F(FilterTest, CupsRefusesAConnectionThatWouldDeliverTheJobItself) {
  if (std::string why = testing::CupsdHarness::SkipReason(); !why.empty()) GTEST_SKIP() << why;
  testing::CupsdHarness cupsd;
  ASSERT_TRUE(cupsd.Start({{.name = "laser"}})) << cupsd.error();
  root_.CaptureSystemLog();
  struct Case {
    const char* connection;
    int status;
    const char* output;
  } cases[] = {
      {"socket", 2, ""},
      {"lpd", 2, ""},
      {"usb", 0, "%!PS\njob\n"},
  };
  for (const Case& c : cases) {
    root_.Configure("cups",
                    "  <option name=\"restart\" value=\"/bin/true\"/>\n"
                    "  <option name=\"address\" value=\"127.0.0.1\"/>\n"
                    "  <option name=\"port\" value=\"" + std::to_string(cupsd.port()) + "\"/>\n"
                    "  <printer queue=\"laser\" connection=\"" + c.connection +
                        "\" device=\"127.0.0.1:9\"/>\n",
                    "");
    root_.InstallRecorder("filters/pstops");
    for (const char* program : {"filters/socketprint", "filters/lpdprint"}) {
      root_.Write(program, "#!/bin/sh\n: > \"$0.ran\"\ncat > /dev/null\n", 0755);
    }
    FilterResult run = root_.Run({"-Plaser", "-j3", "-nalice", "-Jjob"}, "%!PS\njob\n");
    EXPECT_EQ(run.status, c.status) << c.connection << "\n" << run.err << run.log;
    EXPECT_EQ(run.out, c.output) << c.connection;
    EXPECT_FALSE(std::filesystem::exists(root_.Path("filters/socketprint.ran")) ||
                 std::filesystem::exists(root_.Path("filters/lpdprint.ran")))
        << c.connection << ": an I/O program ran under CUPS";
    const std::string refusal = std::string("Printer 'laser' has connection=\"") + c.connection +
                                "\", which CUPS cannot use: the queue's device URI delivers its jobs";
    EXPECT_EQ(run.log.find(refusal) != std::string::npos, c.status == 2) << c.connection << ": " << run.log;
  }
}

TEST_F(FilterTest, BsdJobOptionsFileMustBeARegularFile) {
  ConfigureLprng("", "bsd");
  std::string id = "orvextest-link" + std::to_string(getpid());
  std::string options_file = "/tmp/opp-jobopts." + id;
  std::filesystem::create_symlink(root_.Path("orvexprint.cfg"), options_file);
  EXPECT_EQ(root_.Run({"-i" + id}, "x").status, 2) << "a link is not followed";
  std::filesystem::remove(options_file);
  EXPECT_EQ(root_.Run({"-i../etc/passwd"}, "x").status, 2) << "an id with a slash names no file";
  EXPECT_EQ(root_.Run({}, "x").status, 2) << "no -i at all";
}

// The BSD set-up with laser delivered through `program` (a script body).
class BsdDeliveryTest : public FilterTest {
 protected:
  void ConfigureDelivery(const std::string& attributes) {
    ConfigureLprng("", "bsd");
    std::string config = root_.Read("orvexprint.cfg");
    config.replace(config.find("<printer queue=\"laser\""), 22, "<printer queue=\"laser\" " + attributes);
    root_.Write("orvexprint.cfg", config);
    id_ = "orvextest" + std::to_string(getpid());
    options_file_ = "/tmp/opp-jobopts." + id_;
    std::ofstream(options_file_) << "raw=1\nlaser\n";
  }
  void TearDown() override { std::filesystem::remove(options_file_); }

  std::string id_;
  std::string options_file_;
};

TEST_F(BsdDeliveryTest, SocketConnectionDeliversToTheNetworkPrinter) {
  LoopbackPrinter printer;
  ConfigureDelivery("connection=\"socket\" device=\"127.0.0.1:" + std::to_string(printer.port()) + "\"");
  std::filesystem::copy_file(ORVEX_SOCKETPRINT, root_.Path("filters/socketprint"));
  const std::string job = AllBytes();
  FilterResult run = root_.Run({"-i" + id_, "-n", "erin"}, job);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(printer.Received() == job) << printer.Received().size() << " bytes arrived";
}

// An undelivered job fails (1: lpd keeps it), unless the program gave up
// on a printer that stayed away past its give-up time (2: lpd drops it).
TEST_F(BsdDeliveryTest, UndeliveredJobIsAFailure) {
  struct Case {
    const char* name;
    std::string attributes;
    std::string program;  // empty: no program installed
    int status;
  } cases[] = {
      {"program exits 1", "connection=\"socket\"", "#!/bin/sh\ncat > /dev/null\nexit 1\n", 1},
      // Status 2: the job can never be delivered as configured, and is
      // dropped rather than run again.
      {"program exits 2", "connection=\"socket\"", "#!/bin/sh\ncat > /dev/null\nexit 2\n", 2},
      {"device that names no printer", "connection=\"socket\" device=\"no port here\"", "real", 2},
      {"program killed", "connection=\"socket\"", "#!/bin/sh\nkill -9 $$\n", 1},
      {"program missing", "connection=\"lpd\"", "", 1},
      {"program gave up", "connection=\"socket\"", "#!/bin/sh\nexit 3\n", 2},
      {"printer away past give-up", "connection=\"socket\" device=\"127.0.0.1:1\" give-up=\"1\"", "real", 2},
  };
  for (const Case& c : cases) {
    ConfigureDelivery(c.attributes);
    std::filesystem::remove(root_.Path("filters/socketprint"));
    if (c.program == "real") {
      std::filesystem::copy_file(ORVEX_SOCKETPRINT, root_.Path("filters/socketprint"));
    } else if (!c.program.empty()) {
      root_.Write("filters/socketprint", c.program, 0755);
    }
    FilterResult run = root_.Run({"-i" + id_}, std::string(100000, 'x'));
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
  }
}

TEST_F(BsdDeliveryTest, JobsThroughTheStageIntoAnIoProgramNeverHang) {
  // The stage ends while the I/O program still reads: the filter must close
  // the program's input whatever order the two end in.
  ConfigureDelivery("connection=\"socket\"");
  std::ofstream(options_file_) << "\nlaser\n";
  root_.InstallRealPstops();
  root_.Write("filters/socketprint", "#!/bin/sh\nexec cat > \"$0.out\"\n", 0755);
  root_.SetTimeLimit(20);
  const std::string job = "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\nshowpage\n%%EOF\n";
  int hangs = 0, failures = 0;
  for (int run = 0; run < 200; ++run) {
    FilterResult result = root_.Run({"-i" + id_, "-n", "hana"}, job);
    if (result.status == 1000 + SIGKILL) ++hangs;
    else if (result.status != 0) ++failures;
  }
  EXPECT_EQ(hangs, 0);
  EXPECT_EQ(failures, 0);
  EXPECT_NE(root_.Read("filters/socketprint.out").find("showpage"), std::string::npos);
}

TEST_F(FilterTest, StageThatCannotRunIsAFailure) {
  ConfigureLprng();
  // No filters/pstops at all, then one that fails.
  FilterResult missing = root_.Run({"-Pplain"}, "%!PS\n");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("execv("), std::string::npos) << missing.err;
  // One that fails after its output went to the spooler: not to run again.
  root_.Write("filters/pstops", "#!/bin/sh\ncat\nexit 2\n", 0755);
  EXPECT_EQ(root_.Run({"-Pplain"}, "%!PS\n").status, 2);
}

}  // namespace
}  // namespace orvex::test
