// The SIGCHLD handler on children of the test's own: each is made with
// fork, for the handler must find it ended and still uncollected.
#include "util/process_signals.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "tests/support/stderr_capture.h"
#include "util/report.h"

namespace orvex {
namespace {

using test::StderrCapture;

class ChildHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGCHLD, &dfl, &saved_);
  }
  void TearDown() override {
    sigaction(SIGCHLD, &saved_, nullptr);
    SetDebug(false);
  }
  // A child that ends at once with `code`, or by `signal` when non-zero;
  // returns once it has ended, still uncollected.
  static pid_t Spawn(int code, int signal = 0) {
    pid_t child = fork();
    if (child == 0) {
      if (signal) raise(signal);
      _exit(code);
    }
    siginfo_t info;
    if (child > 0) waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
    return child;
  }
  struct sigaction saved_ {};
};

TEST_F(ChildHandlerTest, ReportsAnExitedChildWhenDebugging) {
  SetDebug(true);
  pid_t child = Spawn(3);
  ASSERT_GT(child, 0);
  StderrCapture capture;
  errno = EDOM;
  OnChildExit(SIGCHLD);
  EXPECT_EQ(errno, EDOM);
  EXPECT_EQ(capture.Finish(), "Child " + std::to_string(child) + " exited with value 3\n");
}

TEST_F(ChildHandlerTest, ReportsAChildEndedBySignal) {
  SetDebug(true);
  pid_t child = Spawn(0, SIGTERM);
  ASSERT_GT(child, 0);
  StderrCapture capture;
  OnChildExit(SIGCHLD);
  EXPECT_EQ(capture.Finish(), "Child " + std::to_string(child) + " died with signal 15\n");
}

TEST_F(ChildHandlerTest, NeverWaitsForAChildThatStillRuns) {
  // The handler runs when one child ends while another still runs; waiting
  // for the running one would hang the filter that feeds it.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t running = fork();
  if (running == 0) {
    char byte;
    close(fds[1]);
    _exit(read(fds[0], &byte, 1) < 0 ? 1 : 0);
  }
  close(fds[0]);
  pid_t ended = Spawn(4);
  SetDebug(true);
  StderrCapture capture;
  OnChildExit(SIGCHLD);
  EXPECT_EQ(capture.Finish(), "Child " + std::to_string(ended) + " exited with value 4\n");
  EXPECT_EQ(waitpid(running, nullptr, WNOHANG), 0) << "the running child was taken";
  close(fds[1]);
  EXPECT_EQ(waitpid(running, nullptr, 0), running);
}

TEST_F(ChildHandlerTest, QuietWithoutDebugAndWithoutChildren) {
  pid_t child = Spawn(3);
  ASSERT_GT(child, 0);
  StderrCapture capture;
  OnChildExit(SIGCHLD);
  // No child left: ECHILD is no error worth a word, and errno survives.
  SetDebug(true);
  errno = ERANGE;
  OnChildExit(SIGCHLD);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_EQ(capture.Finish(), "");
  EXPECT_EQ(waitpid(child, nullptr, WNOHANG), -1);
}

}  // namespace
}  // namespace orvex
