/*
 * Tests how signal handlers are installed and what the stack dump prints. The fixture puts a
 * handful of signals back to their defaults before each test and restores the earlier actions
 * afterwards, so handlers set here do not leak into other tests. One test reads the installed
 * flags back from the system, the next shows their effect on a blocked read, and the last takes
 * the captured dump apart line by line.
 */
#include "util/signals.h"

#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <string>
#include <thread>

#include "tests/support/stderr_capture.h"

// Outside any namespace and with external linkage, so that the stack dump
// can name it from the executable's dynamic symbols.
extern "C" __attribute__((noinline)) void orvex_test_dump_caller() {
  orvex::DumpStack();
  // Work after the call keeps it from becoming a tail call, which would drop this function's frame
  // from the dump.
  asm volatile("");
}

namespace orvex {
namespace {

using test::StderrCapture;

struct Pipe {
  Pipe() {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    read_fd = fds[0];
    write_fd = fds[1];
  }
  ~Pipe() {
    close(read_fd);
    close(write_fd);
  }
  int read_fd = -1;
  int write_fd = -1;
};

class SignalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int signal : kTouched) {
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      sigaction(signal, &dfl, &saved_[signal]);
    }
  }
  void TearDown() override {
    for (int signal : kTouched) sigaction(signal, &saved_[signal], nullptr);
  }

  static constexpr int kTouched[] = {SIGCHLD, SIGALRM, SIGUSR1, SIGHUP, SIGTERM};
  // Indexed by signal number, so slot 0 stays unused.
  struct sigaction saved_[65] = {};
};

TEST_F(SignalsTest, InstallSignalRestartsEverySignalButTheAlarm) {
  auto handler = +[](int) {};
  for (int signal : {SIGCHLD, SIGUSR1, SIGHUP, SIGTERM, SIGALRM}) {
    EXPECT_EQ(InstallSignal(signal, handler), SIG_DFL);
    struct sigaction current {};
    sigaction(signal, nullptr, &current);
    EXPECT_EQ(current.sa_handler, handler);
    EXPECT_EQ((current.sa_flags & SA_RESTART) != 0, signal != SIGALRM) << "signal " << signal;
    // An empty mask means that no other signal is held back while the handler runs.
    for (int other = 1; other < 32; ++other) EXPECT_FALSE(sigismember(&current.sa_mask, other));
    EXPECT_EQ(InstallSignal(signal, SIG_DFL), handler);
  }
  // The system lets no process catch SIGKILL, so the install has to fail.
  EXPECT_EQ(InstallSignal(SIGKILL, handler), SIG_ERR);
}

std::atomic<int> g_signals_seen{0};

TEST_F(SignalsTest, AlarmInterruptsABlockedReadOtherSignalsLetItResume) {
  Pipe pipe_end;
  auto note = +[](int) { ++g_signals_seen; };
  char c = 0;

  InstallSignal(SIGALRM, note);
  struct itimerval timer {};
  // Fires once after 50 ms; the interval stays zero, so the alarm does not repeat.
  timer.it_value.tv_usec = 50000;
  setitimer(ITIMER_REAL, &timer, nullptr);
  errno = 0;
  // The pipe is empty and its write end is open, so only the interruption can end this read; a
  // restarted one would hang.
  EXPECT_EQ(read(pipe_end.read_fd, &c, 1), -1);
  EXPECT_EQ(errno, EINTR);

  InstallSignal(SIGUSR1, note);
  // The alarm went through the same handler and was counted too.
  g_signals_seen = 0;
  pthread_t reader = pthread_self();
  std::thread helper([&] {
    usleep(50000);
    // Aimed at the reading thread, since a signal sent to the whole process could be handled by
    // the helper instead.
    pthread_kill(reader, SIGUSR1);
    // Leaves time for the handler to run and the read to resume before the byte arrives.
    usleep(50000);
    EXPECT_EQ(write(pipe_end.write_fd, "x", 1), 1);
  });
  EXPECT_EQ(read(pipe_end.read_fd, &c, 1), 1);
  helper.join();
  EXPECT_EQ(c, 'x');
  EXPECT_EQ(g_signals_seen, 1);
}

TEST_F(SignalsTest, DumpStackWritesHeadingCallerFramesAndAnEmptyLine) {
  StderrCapture capture;
  orvex_test_dump_caller();
  std::string text = capture.Finish();

  std::string heading = "Process " + std::to_string(getpid()) + " Stack dump:\n\n";
  ASSERT_EQ(text.compare(0, heading.size(), heading), 0) << text;
  ASSERT_GE(text.size(), heading.size() + 2);
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
  // Drops the heading and the final empty line, but keeps the line feed that ends the last frame,
  // which the loop relies on.
  std::string frames = text.substr(heading.size(), text.size() - heading.size() - 1);
  int lines = 0;
  for (size_t at = 0; at < frames.size();) {
    size_t end = frames.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(frames[at], '\t') << frames.substr(at, end - at);
    ++lines;
    at = end + 1;
  }
  EXPECT_GE(lines, 2);
  EXPECT_LE(lines, 63);
  EXPECT_NE(frames.find("orvex_test_dump_caller"), std::string::npos) << frames;
#ifndef __SANITIZE_ADDRESS__
  // The first frame shown is the caller; DumpStack itself is left out. (The
  // address sanitizer's own backtrace wrapper takes the first place there.)
  EXPECT_EQ(frames.find("DumpStack"), std::string::npos) << frames;
  size_t first_end = frames.find('\n');
  EXPECT_NE(frames.substr(0, first_end).find("orvex_test_dump_caller"), std::string::npos) << frames;
#endif
}

}  // namespace
}  // namespace orvex
