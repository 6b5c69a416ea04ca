/*
 * Starts real programs through ExecProgram and ExecProgramV and checks what the caller gets back
 * and what the child sees, then covers signal installation, the stack dump and process lookup. The
 * ExecTest fixture gives each test default signal actions and a directory, and undoes signal and
 * debug changes afterwards. Children answer through pipes, files or exit codes, and StderrCapture
 * collects messages. A descriptor handed over for redirection is closed in the caller by the
 * start, so tests set that Pipe field to -1. Children that were not waited for are collected by
 * ReapOne, waitpid or the child handler.
 */
#include "util/exec.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "config/context.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/temp_dir.h"
#include "util/report.h"

// Outside any namespace and with external linkage, so that the stack dump
// can name it from the executable's dynamic symbols.
extern "C" __attribute__((noinline)) void orvex_test_dump_caller() {
  orvex::DumpStack();
  // Code after the call keeps it from becoming a tail call, which would remove this function's
  // frame before the dump is taken.
  asm volatile("");
}

namespace orvex {
namespace {

using test::ReadAll;
using test::ReadFile;
using test::StderrCapture;
using test::TempDir;
using test::WriteFile;

// Owns both ends of a pipe and closes them on destruction. An end that was closed elsewhere must
// be set to -1, or the destructor could close an unrelated descriptor that has since taken the
// same number.
struct Pipe {
  Pipe() {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    read_fd = fds[0];
    write_fd = fds[1];
  }
  ~Pipe() {
    if (read_fd >= 0) close(read_fd);
    if (write_fd >= 0 && IsOpen(write_fd)) close(write_fd);
  }
  static bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }
  int read_fd = -1;
  int write_fd = -1;
};

// The number that follows the first "Child PID for /bin/sh is " at or after
// `from`, up to the end of its line; empty when there is none.
std::string StartedPid(const std::string& text, size_t from = 0) {
  const std::string prefix = "Child PID for /bin/sh is ";
  size_t at = text.find(prefix, from);
  if (at == std::string::npos) return std::string();
  at += prefix.size();
  size_t end = text.find('\n', at);
  // Without its newline the line may be only partly captured, and a cut-off number must not pass
  // for a pid.
  if (end == std::string::npos) return std::string();
  std::string pid = text.substr(at, end - at);
  if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) return std::string();
  return pid;
}

// Collects one ended child of a non-waiting start; its exit status.
int ReapOne() {
  int status = 0;
  pid_t got;
  do {
    // Takes any child, so it suits tests with a single child outstanding. Interrupted waits are
    // repeated; -1 is returned when there is nothing to collect.
    got = waitpid(-1, &status, 0);
  } while (got < 0 && errno == EINTR);
  return got < 0 ? -1 : WEXITSTATUS(status);
}

// Waits until `condition` holds, at most five seconds.
template <typename Condition>
bool Eventually(Condition condition) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    usleep(10000);
  }
  // One last look, in case the condition came true during the final sleep.
  return condition();
}

// Fixture that isolates process-wide state: the actions of the signals in kTouched are saved and
// set to default before each test and put back afterwards, and debugging is switched off. A test
// that changes another signal's action must add that signal to kTouched.
class ExecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int signal : kTouched) {
      struct sigaction dfl {};
      // With the default action for SIGCHLD an ended child stays collectable, which ReapOne and
      // the waitpid calls below rely on.
      dfl.sa_handler = SIG_DFL;
      sigaction(signal, &dfl, &saved_[signal]);
    }
  }
  void TearDown() override {
    for (int signal : kTouched) sigaction(signal, &saved_[signal], nullptr);
    SetDebug(false);
  }

  static constexpr int kTouched[] = {SIGCHLD, SIGALRM, SIGUSR1, SIGHUP, SIGTERM};
  // Indexed by signal number, so slot 0 stays unused.
  struct sigaction saved_[65] = {};
  TempDir dir_;
};

TEST_F(ExecTest, RunsAScriptWithPathAsArgumentZeroAndReturnsItsExitCode) {
  std::string script = dir_.Path("init-script");
  std::string out = dir_.Path("args");
  WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > " + out + "\nexit 3\n", 0755);
  // After the path come the wait flag, the input, output and error descriptors, where 0 means
  // inherit, and a descriptor for the child to close. The program's arguments follow, ended by a
  // null.
  EXPECT_EQ(ExecProgram(script.c_str(), 1, 0, 0, 0, 0, "start", nullptr), 3);
  EXPECT_EQ(ReadFile(out), script + "\nstart\n");
}

TEST_F(ExecTest, PassesAtMostFifteenArguments) {
  std::string script = dir_.Path("count");
  std::string out = dir_.Path("args");
  WriteFile(script, "#!/bin/sh\necho $# \"$@\" > " + out + "\n", 0755);
  // Seventeen arguments are given and the script's $# must say 15, so 16 and 17 are dropped
  // without failing the start.
  EXPECT_EQ(ExecProgram(script.c_str(), 1, 0, 0, 0, 0, "1", "2", "3", "4", "5", "6", "7", "8", "9",
                        "10", "11", "12", "13", "14", "15", "16", "17", nullptr),
            0);
  EXPECT_EQ(ReadFile(out), "15 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n");

  // The first null ends the list, so the text behind it must not reach the script.
  EXPECT_EQ(ExecProgram(script.c_str(), 1, 0, 0, 0, 0, "a", nullptr, "never", nullptr), 0);
  EXPECT_EQ(ReadFile(out), "1 a\n");
}

TEST_F(ExecTest, WaitingStartReturnsTheExitStatus) {
  // An exit status has eight bits, so 0 and 255 are the ends of its range.
  for (int code : {0, 1, 3, 100, 255}) {
    std::string command = "exit " + std::to_string(code);
    EXPECT_EQ(ExecProgram("/bin/sh", 1, 0, 0, 0, 0, "-c", command.c_str(), nullptr), code);
    char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), command.data(), nullptr};
    EXPECT_EQ(ExecProgramV("/bin/sh", 1, 0, 0, 0, 0, argv), code);
  }
}

TEST_F(ExecTest, ChildKilledBySignalCountsAsZero) {
  // $$ is the shell's own pid, so the shell kills itself and leaves no exit code to return.
  EXPECT_EQ(ExecProgram("/bin/sh", 1, 0, 0, 0, 0, "-c", "kill -9 $$", nullptr), 0);
  EXPECT_EQ(ExecProgram("/bin/sh", 1, 0, 0, 0, 0, "-c", "kill -SEGV $$", nullptr), 0);
}

TEST_F(ExecTest, ProgramWithoutSlashIsSearchedAlongPath) {
  // The name has no slash and the code 4 can only come from the command, so this shows that a
  // shell was found and run.
  EXPECT_EQ(ExecProgram("sh", 1, 0, 0, 0, 0, "-c", "exit 4", nullptr), 4);
}

TEST_F(ExecTest, NonWaitingStartReturnsWhileTheChildRuns) {
  Pipe input;
  Pipe output;
  // The child cannot end before this process writes its input line.
  ASSERT_EQ(ExecProgram("/bin/sh", 0, input.read_fd, output.write_fd, 0, input.write_fd, "-c",
                        "read x; echo got $x", nullptr),
            0);
  // The start has already closed both descriptors in this process, so the destructor must not
  // close them again.
  input.read_fd = -1;
  output.write_fd = -1;
  ASSERT_EQ(write(input.write_fd, "hello\n", 6), 6);
  close(input.write_fd);
  input.write_fd = -1;
  // Reaches end of file only once every copy of the write end is closed, here when the child ends.
  EXPECT_EQ(ReadAll(output.read_fd), "got hello\n");
  EXPECT_EQ(ReapOne(), 0);
}

TEST_F(ExecTest, MissingProgramFailsInTheChildOnly) {
  const pid_t parent = getpid();
  const char* missing = "/nonexistent/orvex-program";

  // Output buffered before the start must not be flushed a second time by
  // the failing child.
  std::string buffered_path = dir_.Path("buffered");
  FILE* buffered = std::fopen(buffered_path.c_str(), "w");
  ASSERT_NE(buffered, nullptr);
  std::fputs("once\n", buffered);

  StderrCapture capture;
  int result = ExecProgram(missing, 1, 0, 0, 0, 0, "x", nullptr);
  // Were the caller's code to go on in the child, the child would end here
  // and the parent would see 99.
  if (getpid() != parent) _exit(99);
  std::string messages = capture.Finish();

  EXPECT_NE(result, 0);
  EXPECT_NE(result, 99);
  EXPECT_EQ(messages, "execv(/nonexistent/orvex-program): No such file or directory\n");
  // Closing flushes the parent's copy of the buffer. A flush in the child as well would have put
  // the line in the file twice.
  std::fclose(buffered);
  EXPECT_EQ(ReadFile(buffered_path), "once\n");

  // The same failure through the vector form, which must also end the child instead of returning
  // into the test.
  char* argv[] = {const_cast<char*>("x"), nullptr};
  result = ExecProgramV(missing, 1, 0, 0, 0, 0, argv);
  if (getpid() != parent) _exit(99);
  EXPECT_NE(result, 0);
  EXPECT_NE(result, 99);
}

TEST_F(ExecTest, MissingProgramWithoutWaitingOnlyClosesThePipe) {
  Pipe pipe_end;
  StderrCapture capture;
  EXPECT_EQ(ExecProgram("/nonexistent/orvex-program", 0, 0, pipe_end.write_fd, 0, pipe_end.read_fd,
                        nullptr),
            0);
  pipe_end.write_fd = -1;
  // The failed child wrote nothing to the pipe and its exit closed the last write end, so the read
  // ends at once with no data.
  EXPECT_EQ(ReadAll(pipe_end.read_fd), "");
  // The start itself returned 0, so the failure shows only in the status collected here.
  EXPECT_NE(ReapOne(), 0);
  EXPECT_EQ(capture.Finish(), "execv(/nonexistent/orvex-program): No such file or directory\n");
}

TEST_F(ExecTest, OutputDescriptorGoesToTheChildAndIsClosedInTheCaller) {
  Pipe pipe_end;
  std::string r = std::to_string(pipe_end.read_fd);
  std::string w = std::to_string(pipe_end.write_fd);
  // The caller's end (close_fd) and the original of the redirected
  // descriptor must both be gone in the child, or the reader would never
  // see end of file.
  std::string command = "echo out; [ -e /proc/$$/fd/" + r + " ] && echo close-fd-open; [ -e /proc/$$/fd/" +
                        w + " ] && echo original-open; exit 0";
  // The command ends in exit 0 because a failed [ ] test would otherwise be its last status, and
  // ReapOne would return 1.
  EXPECT_EQ(ExecProgram("/bin/sh", 0, 0, pipe_end.write_fd, 0, pipe_end.read_fd, "-c",
                        command.c_str(), nullptr),
            0);
  EXPECT_FALSE(Pipe::IsOpen(pipe_end.write_fd));
  pipe_end.write_fd = -1;
  EXPECT_TRUE(Pipe::IsOpen(pipe_end.read_fd));
  EXPECT_EQ(ReadAll(pipe_end.read_fd), "out\n");
  EXPECT_EQ(ReapOne(), 0);
}

TEST_F(ExecTest, InputAndErrorDescriptorsAreRedirected) {
  std::string input = dir_.Path("input");
  WriteFile(input, "line one\nline two\n");
  int in_fd = open(input.c_str(), O_RDONLY);
  // Descriptor 0 would mean "inherit" to ExecProgram, so the opened file needs another number.
  ASSERT_GT(in_fd, 0);
  Pipe out;
  Pipe err;
  // This start waits before anyone reads the pipes, so the child's output has to fit in the pipe
  // buffers. A larger text would block the child and the test with it.
  EXPECT_EQ(ExecProgram("/bin/sh", 1, in_fd, out.write_fd, err.write_fd, 0, "-c",
                        "cat; echo oops >&2", nullptr),
            0);
  EXPECT_FALSE(Pipe::IsOpen(in_fd));
  EXPECT_FALSE(Pipe::IsOpen(out.write_fd));
  EXPECT_FALSE(Pipe::IsOpen(err.write_fd));
  out.write_fd = err.write_fd = -1;
  EXPECT_EQ(ReadAll(out.read_fd), "line one\nline two\n");
  EXPECT_EQ(ReadAll(err.read_fd), "oops\n");
}

TEST_F(ExecTest, NegativeDescriptorClosesTheChildsStandardOne) {
  struct Case {
    int in, err;
    const char* probe;
  } cases[] = {{-1, 0, "0"}, {0, -1, "2"}};
  // Each round passes -1 for one descriptor and lets the shell look for that number in its own
  // /proc entry: -1 as input probes 0, -1 as error probes 2. The answer comes back over standard
  // output, which is why that one is not probed.
  for (const Case& c : cases) {
    Pipe out;
    std::string command = std::string("[ -e /proc/$$/fd/") + c.probe + " ] && echo open || echo closed";
    EXPECT_EQ(ExecProgram("/bin/sh", 1, c.in, out.write_fd, c.err, 0, "-c", command.c_str(), nullptr), 0);
    out.write_fd = -1;
    EXPECT_EQ(ReadAll(out.read_fd), "closed\n") << "descriptor " << c.probe;
  }
}

TEST_F(ExecTest, ZeroInheritsTheStandardDescriptor) {
  StderrCapture capture;
  EXPECT_EQ(ExecProgram("/bin/sh", 1, 0, 0, 0, 0, "-c", "echo inherited >&2", nullptr), 0);
  EXPECT_EQ(capture.Finish(), "inherited\n");
}

TEST_F(ExecTest, FailedRedirectionIsReportedAndTheProgramStillRuns) {
  const int not_open = 1000;
  // The test needs a number that is really unused, or the redirection would succeed and nothing
  // would be reported.
  ASSERT_FALSE(Pipe::IsOpen(not_open));
  StderrCapture capture;
  // Code 5 shows that the shell ran in spite of the failed redirection; the vector form below uses
  // 6 to tell the two apart.
  EXPECT_EQ(ExecProgram("/bin/sh", 1, not_open, 0, 0, 0, "-c", "exit 5", nullptr), 5);
  char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>("exit 6"), nullptr};
  EXPECT_EQ(ExecProgramV("/bin/sh", 1, not_open, 0, 0, 0, argv), 6);
  EXPECT_EQ(capture.Finish(),
            "dup / ExecProgram: Bad file descriptor\n"
            "dup / ExecProgramV: Bad file descriptor\n");
}

TEST_F(ExecTest, VectorStartUsesTheGivenArgumentZero) {
  Pipe out;
  char* argv[] = {const_cast<char*>("custom-name"), const_cast<char*>("-c"), const_cast<char*>("echo $0 $#"),
                  nullptr};
  // With nothing after the command string, the shell reports its own argument zero as $0 and a
  // count of 0. ExecProgram would have put the path there.
  EXPECT_EQ(ExecProgramV("/bin/sh", 1, 0, out.write_fd, 0, 0, argv), 0);
  out.write_fd = -1;
  EXPECT_EQ(ReadAll(out.read_fd), "custom-name 0\n");
}

TEST_F(ExecTest, DebugLinesNameTheProgramAndTheChild) {
  char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>("exit 0"), nullptr};
  {
    StderrCapture capture;
    // With debugging off, neither form may write anything.
    ExecProgramV("/bin/sh", 1, 0, 0, 0, 0, argv);
    ExecProgram("/bin/sh", 1, 0, 0, 0, 0, "-c", "exit 0", nullptr);
    EXPECT_EQ(capture.Finish(), "");
  }
  SetDebug(true);
  StderrCapture capture;
  ExecProgramV("/bin/sh", 1, 0, 0, 0, 0, argv);
  ExecProgram("/bin/sh", 1, 0, 0, 0, 0, "-c", "exit 0", nullptr);
  std::string text = capture.Finish();
  const std::string vector_line = "ExecProgramV: 'sh' '-c' 'exit 0' \n";
  ASSERT_EQ(text.compare(0, vector_line.size(), vector_line), 0) << text;
  std::string first = StartedPid(text, vector_line.size());
  ASSERT_FALSE(first.empty()) << text;
  // Skips the argument line and the first pid line so that the search finds the second pid. With a
  // four-digit first pid that is 34 + 26 + 4 = 64.
  size_t second_at = vector_line.size() + std::string("Child PID for /bin/sh is \n").size() + first.size();
  std::string second = StartedPid(text, second_at);
  ASSERT_FALSE(second.empty()) << text;
  // Only the vector form lists its arguments; both forms name the child.
  EXPECT_EQ(text, vector_line + "Child PID for /bin/sh is " + first + "\nChild PID for /bin/sh is " + second + "\n");
}

// With the context's child handler installed (as after start-up), a waiting
// start must still collect its own child's status, and the handler must be
// back in place afterwards.
TEST_F(ExecTest, WaitingStartGetsTheStatusPastTheChildHandler) {
  InstallSignal(SIGCHLD, OnChildExit);
  // Repeated because a race between the handler and the waiting start for the same child would not
  // show every time.
  for (int round = 0; round < 20; ++round) {
    ASSERT_EQ(ExecProgram("/bin/sh", 1, 0, 0, 0, 0, "-c", "exit 7", nullptr), 7) << "round " << round;
  }
  struct sigaction current {};
  // A null new action only queries the current one.
  sigaction(SIGCHLD, nullptr, &current);
  EXPECT_EQ(current.sa_handler, OnChildExit);
  EXPECT_TRUE(current.sa_flags & SA_RESTART);
}

// A non-waiting start leaves its child to the handler, which reports it when
// debugging.
TEST_F(ExecTest, NonWaitingChildIsReapedByTheChildHandler) {
  InstallSignal(SIGCHLD, OnChildExit);
  SetDebug(true);
  StderrCapture capture;
  struct Case {
    const char* command;
    const char* ending;
  } cases[] = {{"exit 3", " exited with value 3\n"}, {"kill -9 $$", " died with signal 9\n"}};
  for (const Case& c : cases) {
    // The capture keeps growing, so the search for this round's pid starts where the earlier text
    // ended.
    size_t from = capture.Text().size();
    ASSERT_EQ(ExecProgram("/bin/sh", 0, 0, 0, 0, 0, "-c", c.command, nullptr), 0);
    std::string pid = StartedPid(capture.Text(), from);
    ASSERT_FALSE(pid.empty()) << capture.Text();
    std::string expected = "Child " + pid + c.ending;
    // The handler runs whenever the child happens to end, so its message has to be waited for.
    EXPECT_TRUE(Eventually([&] { return capture.Text().find(expected) != std::string::npos; }))
        << capture.Text();
  }
}

TEST_F(ExecTest, InstallSignalRestartsEverySignalButTheAlarm) {
  // The unary plus turns the lambda into a plain function pointer, which can be installed and
  // compared with sa_handler.
  auto handler = +[](int) {};
  for (int signal : {SIGCHLD, SIGUSR1, SIGHUP, SIGTERM, SIGALRM}) {
    // InstallSignal returns the previous action, which is the default because SetUp has just set
    // it.
    EXPECT_EQ(InstallSignal(signal, handler), SIG_DFL);
    struct sigaction current {};
    sigaction(signal, nullptr, &current);
    EXPECT_EQ(current.sa_handler, handler);
    EXPECT_EQ((current.sa_flags & SA_RESTART) != 0, signal != SIGALRM) << "signal " << signal;
    // The handler's mask must be empty, so that no other signal is held back while it runs.
    for (int other = 1; other < 32; ++other) EXPECT_FALSE(sigismember(&current.sa_mask, other));
    EXPECT_EQ(InstallSignal(signal, SIG_DFL), handler);
  }
  // The system refuses a handler for SIGKILL, and that refusal must reach the caller.
  EXPECT_EQ(InstallSignal(SIGKILL, handler), SIG_ERR);
}

// Counted inside a signal handler and read by the test, hence atomic.
std::atomic<int> g_signals_seen{0};

TEST_F(ExecTest, AlarmInterruptsABlockedReadOtherSignalsLetItResume) {
  Pipe pipe_end;
  auto note = +[](int) { ++g_signals_seen; };
  char c = 0;

  InstallSignal(SIGALRM, note);
  struct itimerval timer {};
  // Fires once after 50 ms; the interval stays zero, so the timer does not repeat.
  timer.it_value.tv_usec = 50000;
  setitimer(ITIMER_REAL, &timer, nullptr);
  errno = 0;
  EXPECT_EQ(read(pipe_end.read_fd, &c, 1), -1);
  EXPECT_EQ(errno, EINTR);

  InstallSignal(SIGUSR1, note);
  // Drops the count left by the alarm, so the final check sees SIGUSR1 alone.
  g_signals_seen = 0;
  pthread_t reader = pthread_self();
  std::thread helper([&] {
    usleep(50000);
    // Aimed at the reading thread, since a signal to the process could be delivered to the helper.
    // The pauses give the read time to block, and then to resume, before the byte arrives. Without
    // a restart the read would return -1 instead of 1.
    pthread_kill(reader, SIGUSR1);
    usleep(50000);
    write(pipe_end.write_fd, "x", 1);
  });
  EXPECT_EQ(read(pipe_end.read_fd, &c, 1), 1);
  helper.join();
  EXPECT_EQ(c, 'x');
  EXPECT_EQ(g_signals_seen, 1);
}

TEST_F(ExecTest, DumpStackWritesHeadingCallerFramesAndAnEmptyLine) {
  StderrCapture capture;
  orvex_test_dump_caller();
  std::string text = capture.Finish();

  std::string heading = "Process " + std::to_string(getpid()) + " Stack dump:\n\n";
  ASSERT_EQ(text.compare(0, heading.size(), heading), 0) << text;
  ASSERT_GE(text.size(), heading.size() + 2);
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
  // Cuts off the heading and the final empty line but keeps the last frame's newline. A body of
  // "\tA\n\tB\n\n" becomes "\tA\n\tB\n", so the loop below finds each line complete.
  std::string frames = text.substr(heading.size(), text.size() - heading.size() - 1);
  int lines = 0;
  for (size_t at = 0; at < frames.size();) {
    size_t end = frames.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(frames[at], '\t') << frames.substr(at, end - at);
    ++lines;
    at = end + 1;
  }
  // At least the helper function and the test that called it must appear.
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

// A copy of sleep(1) under `name`, so that /proc shows that command name.
std::string SleepUnder(const TempDir& dir, const std::string& name) {
  std::string path = dir.Path(name);
  std::filesystem::copy_file("/bin/sleep", path);
  chmod(path.c_str(), 0755);
  return path;
}

TEST_F(ExecTest, FindProcessFindsAChildByItsCommandName) {
  // At most 3 + 5 = 8 characters, so the kernel's 15-character limit on command names does not
  // shorten it.
  std::string name = "ovx" + std::to_string(getpid() % 100000);
  std::string program = SleepUnder(dir_, name);
  // No process may have the name beforehand, or the later find would prove nothing.
  EXPECT_EQ(FindProcess(name.c_str()), 0);
  ASSERT_EQ(ExecProgram(program.c_str(), 0, 0, 0, 0, 0, "30", nullptr), 0);
  pid_t found = 0;
  // Until its exec the child still carries the test program's name, so the lookup may need several
  // tries.
  EXPECT_TRUE(Eventually([&] { return (found = FindProcess(name.c_str())) > 0; }));
  ASSERT_GT(found, 0);
  kill(found, SIGKILL);
  int status = 0;
  // Only a child of this process can be collected here: the one started.
  EXPECT_EQ(waitpid(found, &status, 0), found);
  EXPECT_EQ(FindProcess(name.c_str()), 0);
}

TEST_F(ExecTest, FindProcessNeverMatchesNamesLongerThanFifteen) {
  std::string name = "ovxlong" + std::to_string(getpid() % 100000);
  // Padded to 19 characters, past the 15 that the kernel keeps. With 1234 as the number, /proc
  // shows "ovxlong1234xxxx".
  name.resize(19, 'x');
  std::string shortened = name.substr(0, 15);
  std::string program = SleepUnder(dir_, name);
  ASSERT_EQ(ExecProgram(program.c_str(), 0, 0, 0, 0, 0, "30", nullptr), 0);
  pid_t found = 0;
  // This has to succeed before the full name is tried; otherwise that lookup could fail merely
  // because the program had not started yet.
  EXPECT_TRUE(Eventually([&] { return (found = FindProcess(shortened.c_str())) > 0; }));
  ASSERT_GT(found, 0);
  EXPECT_EQ(FindProcess(name.c_str()), 0);
  kill(found, SIGKILL);
  int status = 0;
  EXPECT_EQ(waitpid(found, &status, 0), found);
}

TEST_F(ExecTest, FindProcessReportsTheFindWhenDebugging) {
  SetDebug(true);
  std::string self = ReadFile("/proc/self/comm");
  ASSERT_FALSE(self.empty());
  // The comm file ends in a newline that is not part of the name.
  self.pop_back();
  StderrCapture capture;
  pid_t found = FindProcess(self.c_str());
  ASSERT_GT(found, 0);
  // Uses the pid that was found rather than getpid(), because another process may have the same
  // name.
  EXPECT_EQ(capture.Finish(), "Found process " + self + " at PID " + std::to_string(found) + "\n");
}

TEST_F(ExecTest, LocalHostNameIsTheNodeName) {
  struct utsname name {};
  ASSERT_EQ(uname(&name), 0);
  EXPECT_STREQ(LocalHostName(), name.nodename);
}

}  // namespace
}  // namespace orvex
