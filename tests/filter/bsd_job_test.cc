// opp-filter under BSD lpd: which job-options file decides a job, and the
// job identity as lpd passes it (-n user and -j name, each in two
// arguments).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/filter_harness.h"

namespace orvex::test {
namespace {

constexpr char kPrintcap[] =
    "laser:lp=/dev/null:sd=/var/spool/lpd/laser:\n"
    "other:lp=/dev/null:sd=/var/spool/lpd/other:\n";

// laser has the example PPD (a PJL header) and a saved resolution; other
// prints raw. The stage records its arguments, whose last is the option
// text: what the job-options file contributed shows there.
class BsdJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CanIsolatePrintcap()) GTEST_SKIP() << "needs root and unshare to hide the machine's /etc/printcap";
    root_.Configure("bsd",
                    "  <printer queue=\"laser\" ppd=\"" ORVEX_SOURCE_DIR "/examples/orvex-laser.ppd\">"
                    "<option name=\"JCLResolution\" value=\"300dpi\"/></printer>\n"
                    "  <printer queue=\"other\" ppd=\"missing.ppd\"><option name=\"raw\" value=\"1\"/></printer>\n",
                    kPrintcap);
    root_.InstallRecorder("filters/pstops");
  }
  void TearDown() override {
    if (!options_file_.empty()) unlink(options_file_.c_str());
  }

  // Writes /tmp/opp-jobopts.<id> (which must not exist yet) owned by `uid`.
  // False when the name is taken, by someone else's file.
  bool WriteOptionsFile(const std::string& id, const std::string& content, uid_t uid) {
    std::string path = "/tmp/opp-jobopts." + id;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    options_file_ = path;
    bool ok = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) &&
              fchown(fd, uid, uid) == 0;
    close(fd);
    return ok;
  }

  // The option text: the stage's argument before the counts descriptor.
  std::string StageOptions() {
    std::string args = root_.Read("filters/pstops.args");
    std::string options = args.substr(0, args.rfind('\n', args.size() - 2));
    return options.substr(options.rfind('\n') + 1);
  }

  FilterRoot root_;
  std::string options_file_;
};

TEST_F(BsdJobTest, OnlyAFileOfTheJobsUserOrRootDecides) {
  const std::string id = std::to_string(8000000 + getpid() % 1000000);
  struct Case {
    const char* name;
    uid_t owner;
    const char* user;  // the job's user, -n
    bool trusted;
  } cases[] = {
      {"root's file", 0, "nobody", true},
      {"the job's user's file", kNobodyUid, "nobody", true},
      {"another user's file", kNobodyUid, "root", false},
      {"a file and a user unknown here", kNobodyUid, "no-such-user-here", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteOptionsFile(id, "JCLResolution=600dpi title=planted\nother\n", c.owner))
        << "/tmp/opp-jobopts." << id << " exists already";
    FilterResult run = root_.Run({"-w132", "-l66", "-i" + id, "-n", c.user, "-h", "host"}, "%!PS\n",
                                 {{"PRINTER", "laser"}});
    unlink(options_file_.c_str());
    EXPECT_EQ(run.status, 0) << run.err;
    // The queue lpd ran the filter for decides, whatever line 2 says; a
    // trusted file adds its options, an untrusted one nothing.
    EXPECT_NE(run.out.find(c.trusted ? "RESOLUTION=600" : "RESOLUTION=300"), std::string::npos) << run.out;
    EXPECT_EQ(StageOptions(), c.trusted ? "JCLResolution=600dpi title=planted " : "");
  }
}

TEST_F(BsdJobTest, FileNamesTheQueueWhenLpdDoesNot) {
  const std::string id = std::to_string(7000000 + getpid() % 1000000);
  ASSERT_TRUE(WriteOptionsFile(id, "JCLResolution=600dpi\nlaser\n", 0));
  FilterResult run = root_.Run({"-i" + id, "-n", "nobody"}, "%!PS\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("RESOLUTION=600"), std::string::npos) << run.out;
}

TEST_F(BsdJobTest, PlainLprJobPrintsOnItsQueueWithSavedSettings) {
  // lpd passes -i0 for a job sent with plain lpr. Whatever lies in
  // /tmp/opp-jobopts.0 (anyone can create it), it names no file; a missing
  // job-options file does not stop the job either.
  bool planted = WriteOptionsFile("0", "JCLResolution=600dpi\nother\n", kNobodyUid);
  for (const std::string& id : {std::string("0"), std::to_string(6000000 + getpid() % 1000000)}) {
    SCOPED_TRACE("-i" + id);
    FilterResult run = root_.Run({"-w132", "-l66", "-i" + id, "-n", "nobody", "-j", "report.ps", "-h", "host"},
                                 "%!PS\n", {{"PRINTER", "laser"}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("RESOLUTION=300"), std::string::npos) << run.out;
    EXPECT_EQ(StageOptions(), "");
  }
  if (!planted) options_file_.clear();  // someone else's file: not ours to remove
}

// lp's and lpr's name for the copy count reaches the stage under BSD lpd
// too; an option that neither the package nor the PPD reads is named in the
// log, once.
TEST_F(BsdJobTest, CopiesReachTheStageAndUnknownOptionsAreNamed) {
  const std::string id = std::to_string(5000000 + getpid() % 1000000);
  ASSERT_TRUE(WriteOptionsFile(id, "copies=2 fancy=1 page-ranges=1-3,7\nlaser\n", kNobodyUid));
  root_.CaptureSystemLog();
  FilterResult run = root_.Run({"-i" + id, "-n", "nobody", "-j", "report.ps"}, "%!PS\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(root_.Read("filters/pstops.args"), "laser\nnobody\nreport.ps\n2\ncopies=2 fancy=1 page-ranges=1-3,7 \n3\n");
  const std::string named = "Job options known neither to the package nor to the printer's PPD, without effect: fancy\n";
  EXPECT_NE(run.log.find(named), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("fancy"), run.log.rfind("fancy")) << run.log;
}

TEST_F(BsdJobTest, JobNameAndUserFollowTheirFlags) {
  FilterResult run = root_.Run({"-w132", "-l66", "-i0", "-n", "alice", "-j", "report.ps", "-h", "host"},
                               "%!PS\n", {{"PRINTER", "laser"}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("@PJL JOB NAME = \"report.ps\""), std::string::npos) << run.out;
  EXPECT_EQ(root_.Read("filters/pstops.args"), "laser\nalice\nreport.ps\n1\n\n3\n");
}

// lpd runs the queue's if= script, which names its queue before lpd's own
// arguments; the job's name is the user's to choose and names nothing else.
TEST_F(BsdJobTest, JobNameNeverRoutesTheJobOrNamesItsUser) {
  const std::string id = std::to_string(5000000 + getpid() % 1000000);
  ASSERT_TRUE(WriteOptionsFile(id, "JCLResolution=600dpi\nlaser\n", 0));
  for (const std::string& name : std::vector<std::string>{"-Pother", "-nroot", "-i" + id, "-Zraw=1", "-h"}) {
    SCOPED_TRACE(name);
    FilterResult run = root_.Run({"-Plaser", "-w132", "-l66", "-i0", "-n", "alice", "-j", name, "-h", "host", "acct"},
                                 "%!PS\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("RESOLUTION=300"), std::string::npos) << "laser, with its saved settings: " << run.out;
    EXPECT_EQ(root_.Read("filters/pstops.args"), "laser\nalice\n" + name + "\n1\n\n3\n");
  }
}

// A job-options file far larger than the print command writes is not read
// into memory: the job prints with the queue's saved settings.
TEST_F(BsdJobTest, OversizedJobOptionsFileIsRefused) {
  const std::string id = std::to_string(4000000 + getpid() % 1000000);
  ASSERT_TRUE(WriteOptionsFile(id, "JCLResolution=600dpi\nlaser\n", kNobodyUid));
  ASSERT_EQ(truncate(options_file_.c_str(), off_t{1} << 30), 0) << "a sparse GiB";
  root_.CaptureSystemLog();
  FilterResult run = root_.Run({"-w132", "-l66", "-i" + id, "-n", "nobody", "-h", "host"}, "%!PS\n",
                               {{"PRINTER", "laser"}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("RESOLUTION=300"), std::string::npos) << run.out;
  EXPECT_EQ(StageOptions(), "");
  EXPECT_NE(run.log.find("is larger than 65536 bytes"), std::string::npos) << run.log;
}

TEST_F(BsdJobTest, WithoutAnyQueueNameTheJobIsNotSetUp) {
  FilterResult run = root_.Run({"-i0", "-n", "alice"}, "%!PS\n");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace orvex::test
