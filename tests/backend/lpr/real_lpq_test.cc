// The BSD LPR backend against Debian's real lpq, lpr and lpc (package
// "lpr"), with a printcap and spool directories of the test's own. No lpd
// runs: lpr spools the jobs and lpq lists them with "no daemon present".
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "backend/lpr/lpr_backend.h"
#include "backend/lpr/lpr_queue.h"
#include "tests/backend/lpr/lpr_test_env.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/temp_dir.h"
#include "util/system.h"

namespace orvex {
namespace {

using test::TempDir;

bool Installed(const char* path) { return access(path, X_OK) == 0; }

// A spool directory as lpd wants it: owned by lp, group lp, setgid.
void MakeSpoolDir(const std::string& path) {
  mkdir(path.c_str(), 02775);
  const passwd* user = getpwnam("lp");
  const group* group = getgrnam("lp");
  if (user && group) {
    ASSERT_EQ(chown(path.c_str(), user->pw_uid, group->gr_gid), 0);
  }
  chmod(path.c_str(), 02775);
}

int Shell(const std::string& command) { return std::system(command.c_str()); }

class RealBsdLpqTest : public ::testing::Test {
 protected:
  LprQueue* Queue(const char* name) { return static_cast<LprQueue*>(backend_->FindQueue(name)); }

  // Selects BSD LPR with its default lpq and the real /etc/printcap (the
  // test's own in this mount namespace, which lpq reads too) and
  // initialises it.
  void Start() {
    backend_ = SpoolerBackEnd::Select(kBsdBackEnd, SystemPaths());
    SpoolerBackEnd* backend = backend_.get();
    test::StderrCapture captured;
    ASSERT_EQ(backend->Init(), 1);
    stderr_ = captured.Finish();
  }

  // lpd reaches the spool directories below here as another user.
  TempDir dir_{0755};
  std::string stderr_;
  std::unique_ptr<SpoolerBackEnd> backend_;
};

TEST_F(RealBsdLpqTest, StatesAndJobsFromRealLpq) {
  // lpq does not follow "include", so it does not know the queue "inc"
  // that this backend reads from the included file.
  std::string included = dir_.Write("printcap.inc", "inc:lp=/dev/null:sd=" + dir_.Path("inc") + ":\n");
  std::string printcap = dir_.Write("printcap",
                                    "# test queues\n"
                                    "include " + included + "\n"
                                    "tq|test queue:\\\n"
                                    "\t:lp=/dev/null:sd=" + dir_.Path("tq") + ":lf=" + dir_.Path("log") +
                                        ":sh:mx#0:\n"
                                    "idle:\\\n"
                                    "\t:lp=/dev/null:sd=" + dir_.Path("idle") + ":lf=" + dir_.Path("log") +
                                        ":sh:mx#0:\n");
  if (!testing::RunsWithPrintcap(printcap)) return;
  for (const char* program : {"/usr/bin/lpq", "/usr/bin/lpr", "/usr/sbin/lpc"}) {
    if (!Installed(program)) GTEST_SKIP() << program << " is missing (Debian package lpr)";
  }
  if (FindProcess("lpd") != 0) GTEST_SKIP() << "an lpd is running and would take the test's jobs";
  MakeSpoolDir(dir_.Path("tq"));
  MakeSpoolDir(dir_.Path("idle"));
  dir_.Write("report.txt", std::string(1234, 'r'));
  dir_.Write("memo7.txt", std::string(612, 'm'));

  Start();
  ASSERT_EQ(static_cast<LprState&>(backend_->state()).queueCount, 3);
  EXPECT_EQ(Queue("test queue"), Queue("TQ"));
  for (const char* name : {"tq", "idle"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Queue(name)->state, kQueueIdle);
    EXPECT_EQ(Queue(name)->statusText, "no entries");
    EXPECT_EQ(Queue(name)->jobCount, 0);
  }
  // "lpq: inc: unknown printer" with exit status 1: no listing is used.
  EXPECT_EQ(Queue("inc")->statusText, "Idle");
  backend_.reset();

  ASSERT_EQ(Shell("cd " + dir_.path() + " && (lpr -Ptq report.txt && lpr -Ptq memo7.txt) 2>/dev/null"), 0);
  ASSERT_EQ(Shell("lpc stop tq >/dev/null 2>&1; lpc disable idle >/dev/null 2>&1"), 0);

  Start();
  LprQueue* tq = Queue("tq");
  EXPECT_EQ(tq->state, kQueueDisabled);
  EXPECT_EQ(tq->statusText, "no daemon present");
  ASSERT_EQ(tq->jobCount, 2);
  std::vector<LprJob> jobs(tq->jobs.begin(), tq->jobs.end());
  std::sort(jobs.begin(), jobs.end(), [](const LprJob& a, const LprJob& b) { return a.id < b.id; });
  EXPECT_EQ(jobs[0].id, 0);
  EXPECT_EQ(jobs[0].owner, "root");
  EXPECT_EQ(jobs[0].file.substr(0, jobs[0].file.find(' ')), "report.txt");
  EXPECT_EQ(jobs[0].size, 1234);
  EXPECT_EQ(jobs[0].state, kJobQueued);
  // The digit in the name ends the file there and is taken for the size.
  EXPECT_EQ(jobs[1].id, 1);
  EXPECT_EQ(jobs[1].file, "memo");
  EXPECT_EQ(jobs[1].size, 7);

  LprQueue* idle = Queue("idle");
  EXPECT_EQ(idle->state, kQueueDisabled);
  EXPECT_EQ(idle->statusText, "no entries");
}

}  // namespace
}  // namespace orvex
