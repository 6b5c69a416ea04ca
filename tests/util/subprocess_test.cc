#include "util/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/temp_dir.h"
#include "util/process_signals.h"
#include "util/report.h"

namespace orvex {
namespace {

using test::ReadAll;
using test::ReadFile;
using test::RunInChild;
using test::StderrCapture;
using test::TempDir;
using test::WriteFile;

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

// Where descriptor `fd` of process `pid` leads, or "closed".
std::string LinkOf(pid_t pid, int fd) {
  std::error_code error;
  auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error);
  return error ? "closed" : target.string();
}

// The descriptors this process has open that a child would inherit.
std::set<int> InheritableDescriptors() {
  std::set<int> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entry.path().filename().string());
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) fds.insert(fd);
  }
  return fds;
}

int OpenDescriptorCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Everything readable from `fd` until end of file, or null when end of file
// does not come within five seconds.
std::optional<std::string> ReadAllWithin(int fd) {
  std::string text;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd ready{fd, POLLIN, 0};
    int n = poll(&ready, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    char buffer[4096];
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return text;
    text.append(buffer, static_cast<size_t>(got));
  }
}

using test::Eventually;

std::optional<Subprocess> Shell(const std::string& command, ChildStdio stdio = {}) {
  return Subprocess::Start("/bin/sh", {"sh", "-c", command}, std::move(stdio));
}

// Standard output of the child as a pipe, the rest inherited.
ChildStdio OutputPipe() {
  ChildStdio stdio;
  stdio.out = ChildStream::Pipe();
  return stdio;
}

// Everything the child writes to standard output (a Pipe) until it closes it.
std::string Output(Subprocess& process) {
  UniqueFd out = process.TakePipe(1);
  return ReadAll(out.get());
}

class SubprocessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGCHLD, &dfl, &saved_child_action_);
  }
  void TearDown() override {
    sigaction(SIGCHLD, &saved_child_action_, nullptr);
    SetDebug(false);
  }

  struct sigaction saved_child_action_ {};
  TempDir dir_;
};

TEST_F(SubprocessTest, WaitTellsHowTheChildEnded) {
  struct Case {
    const char* command;
    ExitStatus status;
  } cases[] = {
      {"exit 0", ExitStatus::Exited(0)},       {"exit 1", ExitStatus::Exited(1)},
      {"exit 100", ExitStatus::Exited(100)},   {"exit 255", ExitStatus::Exited(255)},
      {"kill -9 $$", ExitStatus::Killed(9)},   {"kill -SEGV $$", ExitStatus::Killed(SIGSEGV)},
      {"kill -TERM $$", ExitStatus::Killed(SIGTERM)},
  };
  for (const Case& c : cases) {
    std::optional<Subprocess> process = Shell(c.command);
    ASSERT_TRUE(process) << c.command;
    ExitStatus status = process->Wait();
    EXPECT_EQ(status, c.status) << c.command;
    EXPECT_EQ(status.ok(), c.status == ExitStatus::Exited(0)) << c.command;
    EXPECT_EQ(status.exited(), !status.killed()) << c.command;
    EXPECT_EQ(status.code(), c.status.exited() ? c.status.code() : 0) << c.command;
    EXPECT_EQ(status.signal(), c.status.killed() ? c.status.signal() : 0) << c.command;
  }
}

TEST_F(SubprocessTest, WaitAnswersTheSameEveryTime) {
  std::optional<Subprocess> process = Shell("exit 9");
  ASSERT_TRUE(process);
  EXPECT_EQ(process->Wait(), ExitStatus::Exited(9));
  EXPECT_EQ(process->Wait(), ExitStatus::Exited(9));
}

TEST_F(SubprocessTest, ChildCollectedElsewhereIsUnknown) {
  std::optional<Subprocess> process = Shell("exit 2");
  ASSERT_TRUE(process);
  int status = 0;
  ASSERT_EQ(waitpid(process->pid(), &status, 0), process->pid());
  ExitStatus unknown = process->Wait();
  EXPECT_EQ(unknown, ExitStatus::Unknown());
  EXPECT_FALSE(unknown.exited() || unknown.killed() || unknown.ok());
  EXPECT_EQ(WaitForChild(getpid()), ExitStatus::Unknown());
  EXPECT_EQ(WaitForChild(0), ExitStatus::Unknown());
}

TEST_F(SubprocessTest, ArgumentVectorIsTheChildsWholeArgumentList) {
  std::optional<Subprocess> process =
      Subprocess::Start("/bin/sh", {"custom-name", "-c", "echo $0 $#"}, OutputPipe());
  ASSERT_TRUE(process);
  EXPECT_EQ(Output(*process), "custom-name 0\n");
  EXPECT_TRUE(process->Wait().ok());

  std::string script = dir_.Path("init-script");
  std::string out = dir_.Path("args");
  WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > " + out + "\nexit 3\n", 0755);
  process = Subprocess::Start(script, {script, "start", "two words"}, {});
  ASSERT_TRUE(process);
  EXPECT_EQ(process->Wait(), ExitStatus::Exited(3));
  EXPECT_EQ(ReadFile(out), script + "\nstart\ntwo words\n");
}

TEST_F(SubprocessTest, ProgramWithoutSlashIsSearchedAlongPath) {
  std::optional<Subprocess> process = Subprocess::Start("sh", {"sh", "-c", "exit 4"}, {});
  ASSERT_TRUE(process);
  EXPECT_EQ(process->Wait(), ExitStatus::Exited(4));
}

TEST_F(SubprocessTest, ProgramThatCannotRunEndsTheChildOnlyWith127) {
  std::string not_executable = dir_.Path("not-executable");
  WriteFile(not_executable, "#!/bin/sh\nexit 0\n", 0644);
  struct Case {
    std::string program;
    std::string reason;
  } cases[] = {
      {"/nonexistent/orvex-program", "No such file or directory"},
      {"orvex-program-on-no-path", "No such file or directory"},
      {not_executable, "Permission denied"},
  };
  const pid_t parent = getpid();
  for (const Case& c : cases) {
    // Output buffered before the start must not be flushed a second time by
    // the failing child.
    std::string buffered_path = dir_.Path("buffered");
    FILE* buffered = std::fopen(buffered_path.c_str(), "w");
    ASSERT_NE(buffered, nullptr);
    std::fputs("once\n", buffered);

    StderrCapture capture;
    std::optional<Subprocess> process = Subprocess::Start(c.program, {"x"}, OutputPipe());
    // Were the caller's code to go on in the child, the child would end
    // here and the parent would see 99.
    if (getpid() != parent) _exit(99);
    ASSERT_TRUE(process) << c.program;
    // The child's end of the pipe goes with the child: the reader sees end
    // of file and nothing else.
    EXPECT_EQ(Output(*process), "") << c.program;
    EXPECT_EQ(process->Wait(), ExitStatus::Exited(127)) << c.program;
    EXPECT_EQ(capture.Finish(), "execv(" + c.program + "): " + c.reason + "\n");
    std::fclose(buffered);
    EXPECT_EQ(ReadFile(buffered_path), "once\n") << c.program;
  }
}

// A child can be given an environment of its own and descriptors beyond
// its standard streams; nothing else of the parent's reaches it.
TEST_F(SubprocessTest, EnvironmentAndFurtherDescriptorsAreTheChildsOwn) {
  const std::string secret = dir_.Path("secret");
  WriteFile(secret, "from descriptor 3\n");
  ChildStdio stdio = OutputPipe();
  stdio.extra.push_back({3, UniqueFd(open(secret.c_str(), O_RDONLY | O_CLOEXEC))});
  stdio.extra.push_back({7, UniqueFd(open("/dev/null", O_RDONLY | O_CLOEXEC))});
  stdio.environment = std::vector<std::string>{"ORVEX_ONLY=this", "PATH=/usr/bin:/bin"};
  setenv("ORVEX_PARENTS_OWN", "not for the child", 1);
  std::optional<Subprocess> process = Subprocess::Start(
      "/bin/sh", {"sh", "-c", "env | grep ^ORVEX_; cat <&3; for n in 3 4 5 6 7 8 9; do [ -e /proc/$$/fd/$n ] && printf '%s ' $n; done; :"},
      std::move(stdio));
  unsetenv("ORVEX_PARENTS_OWN");
  ASSERT_TRUE(process);
  const std::string output = Output(*process);
  EXPECT_EQ(process->Wait(), ExitStatus::Exited(0));
  EXPECT_EQ(output.substr(0, output.rfind('\n') + 1), "ORVEX_ONLY=this\nfrom descriptor 3\n");
  EXPECT_EQ(output.substr(output.rfind('\n') + 1), "3 7 ") << "only the descriptors given";
}

TEST_F(SubprocessTest, SignalReachesTheChildAndNothingOnceItIsWaitedFor) {
  std::optional<Subprocess> process = Subprocess::Start("sleep", {"sleep", "30"}, ChildStdio());
  ASSERT_TRUE(process);
  process->Signal(SIGTERM);
  EXPECT_EQ(process->Wait(), ExitStatus::Killed(SIGTERM));
  process->Signal(SIGTERM);  // its pid may be another process's by now
  EXPECT_EQ(process->Wait(), ExitStatus::Killed(SIGTERM));
}

// For each of the three streams and each way of wiring it, where the
// program's descriptor leads.
TEST_F(SubprocessTest, EachStreamIsWiredAsAsked) {
  const std::string given = dir_.Path("given");
  const std::string shared = dir_.Path("shared");
  WriteFile(given, "");
  WriteFile(shared, "");
  UniqueFd shared_fd(open(shared.c_str(), O_RDWR));
  ASSERT_TRUE(shared_fd);
  const std::string shared_link = LinkOf(getpid(), shared_fd.get());
  const std::string given_link = std::filesystem::canonical(given).string();

  struct Case {
    const char* name;
    std::function<ChildStream()> make;
    std::function<std::string(int n)> expected;  // the link, or its start
  } cases[] = {
      {"inherit", ChildStream::Inherit, [](int n) { return LinkOf(getpid(), n); }},
      {"null", ChildStream::Null, [](int) { return std::string("/dev/null"); }},
      {"closed", ChildStream::Closed, [](int) { return std::string("closed"); }},
      {"from", [&] { return ChildStream::From(UniqueFd(open(given.c_str(), O_RDWR))); },
       [&](int) { return given_link; }},
      {"share", [&] { return ChildStream::Share(shared_fd.get()); }, [&](int) { return shared_link; }},
      {"pipe", ChildStream::Pipe, [](int) { return std::string("pipe:["); }},
  };
  for (const Case& c : cases) {
    for (int n = 0; n < 3; ++n) {
      ChildStdio stdio;
      ChildStream* streams[3] = {&stdio.in, &stdio.out, &stdio.err};
      *streams[n] = c.make();
      const std::string expected = c.expected(n);
      std::optional<Subprocess> process = Subprocess::Start("sleep", {"sleep", "10"}, std::move(stdio));
      ASSERT_TRUE(process) << c.name << " " << n;
      // Until the exec, and while the loader briefly opens libraries (into a
      // closed stream's number), the descriptor is not yet the program's.
      std::string link;
      EXPECT_TRUE(Eventually([&] {
        link = LinkOf(process->pid(), n);
        return link.compare(0, expected.size(), expected) == 0;
      })) << c.name << " stream " << n << ": " << link << " wanted " << expected;
      kill(process->pid(), SIGKILL);
      EXPECT_EQ(process->Wait(), ExitStatus::Killed(SIGKILL)) << c.name << " " << n;
    }
  }
  EXPECT_TRUE(IsOpen(shared_fd.get()));
}

TEST_F(SubprocessTest, PipesCarryTheChildsInputOutputAndError) {
  ChildStdio stdio;
  stdio.in = ChildStream::Pipe();
  stdio.out = ChildStream::Pipe();
  stdio.err = ChildStream::Pipe();
  // The child cannot end before this process writes its input line.
  std::optional<Subprocess> process = Shell("read x; echo got $x; echo oops >&2", std::move(stdio));
  ASSERT_TRUE(process);
  UniqueFd in = process->TakePipe(0);
  UniqueFd out = process->TakePipe(1);
  UniqueFd err = process->TakePipe(2);
  ASSERT_TRUE(in && out && err);
  ASSERT_EQ(write(in.get(), "hello\n", 6), 6);
  in.Reset();
  EXPECT_EQ(ReadAll(out.get()), "got hello\n");
  EXPECT_EQ(ReadAll(err.get()), "oops\n");
  EXPECT_TRUE(process->Wait().ok());
}

TEST_F(SubprocessTest, TakePipeGivesEachPipeOnceAndNothingElse) {
  ChildStdio stdio;
  stdio.in = ChildStream::Null();
  stdio.out = ChildStream::Pipe();
  std::optional<Subprocess> process = Shell("exit 0", std::move(stdio));
  ASSERT_TRUE(process);
  EXPECT_FALSE(process->TakePipe(0));
  EXPECT_FALSE(process->TakePipe(2));
  EXPECT_FALSE(process->TakePipe(-1));
  EXPECT_FALSE(process->TakePipe(3));
  UniqueFd out = process->TakePipe(1);
  EXPECT_TRUE(out);
  EXPECT_EQ(fcntl(out.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  EXPECT_FALSE(process->TakePipe(1));
  EXPECT_TRUE(process->Wait().ok());
}

TEST_F(SubprocessTest, GivenDescriptorIsClosedInTheParentSharedOneIsNot) {
  std::string input = dir_.Path("input");
  WriteFile(input, "line one\nline two\n");
  int given = open(input.c_str(), O_RDONLY);
  ASSERT_GE(given, 0);
  std::string log = dir_.Path("log");
  UniqueFd shared(open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644));
  ASSERT_TRUE(shared);

  ChildStdio stdio;
  stdio.in = ChildStream::From(UniqueFd(given));
  stdio.out = ChildStream::Pipe();
  stdio.err = ChildStream::Share(shared.get());
  std::optional<Subprocess> process = Shell("cat; echo oops >&2", std::move(stdio));
  ASSERT_TRUE(process);
  EXPECT_FALSE(IsOpen(given));
  EXPECT_EQ(Output(*process), "line one\nline two\n");
  EXPECT_TRUE(process->Wait().ok());
  ASSERT_TRUE(IsOpen(shared.get()));
  ASSERT_EQ(write(shared.get(), "parent\n", 7), 7);
  EXPECT_EQ(ReadFile(log), "oops\nparent\n");
}

// The child holds its three streams and the descriptors the parent let it
// inherit, nothing more: a parent's pipe end or a leftover copy there would
// keep the pipe's other side from ever seeing end of file.
TEST_F(SubprocessTest, ChildHoldsNoOtherDescriptorsMadeForIt) {
  std::set<int> expected = InheritableDescriptors();
  expected.insert({0, 1, 2});
  int input[2];
  ASSERT_EQ(pipe(input), 0);  // without close-on-exec, as a caller's own pipe
  UniqueFd input_writer(input[1]);
  fcntl(input[1], F_SETFD, FD_CLOEXEC);

  ChildStdio stdio;
  stdio.in = ChildStream::From(UniqueFd(input[0]));
  stdio.out = ChildStream::Pipe();
  stdio.err = ChildStream::Pipe();
  std::optional<Subprocess> process = Shell("ls /proc/$$/fd", std::move(stdio));
  ASSERT_TRUE(process);
  std::string listing = Output(*process);
  EXPECT_TRUE(process->Wait().ok());
  std::set<int> seen;
  for (size_t at = 0; at < listing.size();) {
    size_t end = listing.find('\n', at);
    seen.insert(std::stoi(listing.substr(at, end - at)));
    at = end + 1;
  }
  EXPECT_EQ(seen, expected) << listing;
}

// The filter's shape: a program reads the job from a pipe while a stage,
// started after it, still runs. Closing the first program's input must end
// it; were its pipe end to reach the stage, it would wait forever.
TEST_F(SubprocessTest, ReaderSeesEndOfFileWhileAnotherChildRuns) {
  ChildStdio first_stdio;
  first_stdio.in = ChildStream::Pipe();
  first_stdio.out = ChildStream::Pipe();
  std::optional<Subprocess> first = Subprocess::Start("cat", {"cat"}, std::move(first_stdio));
  ASSERT_TRUE(first);
  UniqueFd to_first = first->TakePipe(0);
  UniqueFd from_first = first->TakePipe(1);

  ChildStdio second_stdio;
  second_stdio.in = ChildStream::Pipe();
  second_stdio.out = ChildStream::Pipe();
  std::optional<Subprocess> second = Subprocess::Start("cat", {"cat"}, std::move(second_stdio));
  ASSERT_TRUE(second);

  ASSERT_EQ(write(to_first.get(), "job\n", 4), 4);
  to_first.Reset();
  std::optional<std::string> output = ReadAllWithin(from_first.get());
  EXPECT_EQ(output, std::optional<std::string>("job\n"));
  if (!output) kill(first->pid(), SIGKILL);
  EXPECT_TRUE(first->Wait().ok());

  UniqueFd from_second = second->TakePipe(1);
  second->TakePipe(0).Reset();
  EXPECT_EQ(ReadAllWithin(from_second.get()), std::optional<std::string>(""));
  EXPECT_TRUE(second->Wait().ok());
}

TEST_F(SubprocessTest, StartThatFailsClosesEveryDescriptorItWasGiven) {
  const int not_open = 1000;
  ASSERT_FALSE(IsOpen(not_open));
  struct Case {
    const char* name;
    std::function<void(ChildStdio&)> last;  // the stream that cannot be made
  } cases[] = {
      {"share of a closed descriptor", [&](ChildStdio& s) { s.err = ChildStream::Share(not_open); }},
      {"from a closed descriptor", [&](ChildStdio& s) { s.err = ChildStream::From(UniqueFd(not_open)); }},
  };
  for (const Case& c : cases) {
    const int before = OpenDescriptorCount();
    int given = open("/dev/null", O_RDONLY);
    ASSERT_GE(given, 0);
    ChildStdio stdio;
    stdio.in = ChildStream::From(UniqueFd(given));
    stdio.out = ChildStream::Pipe();
    c.last(stdio);
    StderrCapture capture;
    EXPECT_FALSE(Shell("exit 0", std::move(stdio))) << c.name;
    EXPECT_EQ(capture.Finish(), "dup: Bad file descriptor\n") << c.name;
    EXPECT_FALSE(IsOpen(given)) << c.name;
    EXPECT_EQ(OpenDescriptorCount(), before) << c.name;
  }
}

TEST_F(SubprocessTest, ForkFailureIsReportedAndClosesTheDescriptors) {
  TempDir open_dir(0777);
  std::string messages = open_dir.Path("messages");
  // Only a process whose user may start no more processes sees fork fail.
  int result = RunInChild(
      [&] {
        const rlimit none{0, 0};
        if (setrlimit(RLIMIT_NPROC, &none) != 0) return 10;
        int given = open("/dev/null", O_RDONLY);
        const int before = OpenDescriptorCount();
        int log = open(messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (given < 0 || log < 0 || dup2(log, 2) < 0) return 11;
        close(log);
        ChildStdio stdio;
        stdio.in = ChildStream::From(UniqueFd(given));
        stdio.out = ChildStream::Pipe();
        if (Shell("exit 0", std::move(stdio))) return 12;
        if (IsOpen(given)) return 13;
        if (OpenDescriptorCount() != before - 1) return 14;
        return 0;
      },
      test::ChildEnd::kNoExitHandlers, /*as_nobody=*/true);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadFile(messages), "fork: Resource temporarily unavailable\n");
}

TEST_F(SubprocessTest, DestructorClosesThePipesAndCollectsTheChild) {
  pid_t pid = 0;
  auto start = std::chrono::steady_clock::now();
  {
    ChildStdio stdio;
    stdio.in = ChildStream::Pipe();
    // Ends only at the end of its input, or after five seconds.
    std::optional<Subprocess> process = Subprocess::Start("timeout", {"timeout", "5", "cat"}, std::move(stdio));
    ASSERT_TRUE(process);
    pid = process->pid();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  int status = 0;
  errno = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(SubprocessTest, MovedProcessIsWaitedForOnceByItsLastOwner) {
  std::optional<Subprocess> first = Shell("exit 3");
  ASSERT_TRUE(first);
  const pid_t first_pid = first->pid();
  Subprocess owner = std::move(*first);
  first.reset();  // the moved-from object waits for nothing
  EXPECT_EQ(owner.pid(), first_pid);

  std::optional<Subprocess> second = Shell("exit 4");
  ASSERT_TRUE(second);
  // Taking another child collects the one held so far.
  owner = std::move(*second);
  int status = 0;
  errno = 0;
  EXPECT_EQ(waitpid(first_pid, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_EQ(owner.Wait(), ExitStatus::Exited(4));
}

// With a handler that reaps children and notes their statuses, Wait still
// gives each child's own status, whether the handler got there first or
// Wait did.
TEST_F(SubprocessTest, WaitFindsTheStatusPastAReapingHandler) {
  ChildReaping reaping;
  // Whether the handler has collected `child`: looked at without reaping.
  auto reaped = [](pid_t child) {
    siginfo_t info{};
    return waitid(P_PID, child, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
  };
  struct Case {
    const char* command;
    ExitStatus status;
  } cases[] = {{"exit 3", ExitStatus::Exited(3)}, {"kill -9 $$", ExitStatus::Killed(9)}};
  for (const Case& c : cases) {
    std::optional<Subprocess> process = Shell(c.command);
    ASSERT_TRUE(process);
    EXPECT_TRUE(Eventually([&] { return reaped(process->pid()); })) << c.command;
    EXPECT_EQ(process->Wait(), c.status) << "reaped first: " << c.command;

    process = Shell(std::string("sleep 0.3; ") + c.command);
    ASSERT_TRUE(process);
    EXPECT_EQ(process->Wait(), c.status) << "waited first: " << c.command;
  }
  for (int round = 0; round < 20; ++round) {
    std::optional<Subprocess> process = Shell("exit 7");
    ASSERT_TRUE(process);
    ASSERT_EQ(process->Wait(), ExitStatus::Exited(7)) << "round " << round;
  }
}

// A status noted for an earlier child whose pid comes round again must not
// pass for the new child's.
TEST_F(SubprocessTest, StaleNoteForAReusedPidIsIgnored) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    pid_t last = fork();
    if (last == 0) _exit(0);
    ASSERT_GT(last, 0);
    waitpid(last, nullptr, 0);
    // The next pids handed out, most likely.
    for (pid_t pid = last + 1; pid <= last + 16; ++pid) NoteChildExit(pid, 42 << 8);
    std::optional<Subprocess> process = Shell("exit 5");
    ASSERT_TRUE(process);
    const bool noted = process->pid() > last && process->pid() <= last + 16;
    EXPECT_EQ(process->Wait(), ExitStatus::Exited(5));
    // Takes the notes that are left, so that no later child finds them.
    for (pid_t pid = last + 1; pid <= last + 16; ++pid) WaitForChild(pid);
    if (noted) return;
  }
  GTEST_SKIP() << "no started child got one of the noted pids";
}

TEST_F(SubprocessTest, DebugLinesNameTheArgumentsAndTheChild) {
  for (bool debug : {false, true}) {
    SetDebug(debug);
    StderrCapture capture;
    std::optional<Subprocess> process = Shell("exit 0");
    ASSERT_TRUE(process);
    process->Wait();
    std::string expected;
    if (debug) {
      expected = "ExecProgramV: 'sh' '-c' 'exit 0' \nChild PID for /bin/sh is " +
                 std::to_string(process->pid()) + "\n";
    }
    EXPECT_EQ(capture.Finish(), expected) << "debug " << debug;
  }
}

}  // namespace
}  // namespace orvex
