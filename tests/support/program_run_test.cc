// The runner every test starts its programs with: how a program's end is
// told, where its streams go, what environment and user it gets, and that
// its time limit ends it and, when asked, what it started.
#include "tests/support/program_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"
#include "util/unique_fd.h"

namespace orvex::test {
namespace {

using namespace std::chrono_literals;

// Overwrites the program and arguments in `run` and keeps its other settings. The last argument
// becomes $0 of the script.
ProgramResult Shell(const std::string& script, ProgramRun run = {}) {
  run.program = "/bin/sh";
  run.args = {"-c", script, "sh"};
  return RunProgram(std::move(run));
}

TEST(ProgramRunTest, EndsAreToldApart) {
  const struct {
    const char* script;
    int status;
  } cases[] = {
      {"exit 0", 0},
      {"exit 3", 3},
      {"kill -TERM $$", KilledBy(SIGTERM)},
      {"kill -SEGV $$", KilledBy(SIGSEGV)},
  };
  for (const auto& c : cases) EXPECT_EQ(Shell(c.script).status, c.status) << c.script;
  // A failed exec is seen as an ordinary exit status, not as an exception from the constructor.
  EXPECT_EQ(RunProgram({.program = "/nonexistent/program"}).status, 127);
  // KilledBy(1) is 1001, the lowest number a real signal can give, so this one check covers the
  // higher signals too.
  EXPECT_GT(KilledBy(1), 255) << "no exit status passes for a signal";
}

TEST(ProgramRunTest, StreamsGoWhereTheyAreSent) {
  // No input is given, so cat reads an empty file and ends at once instead of waiting on the
  // test's own standard input.
  ProgramResult both = Shell("cat; echo to-err >&2");
  EXPECT_EQ(both.status, 0);
  EXPECT_EQ(both.out, "");
  EXPECT_EQ(both.err, "to-err\n");

  both = Shell("cat; echo to-err >&2; echo again", {.input = "job\n"});
  EXPECT_EQ(both.out, "job\nagain\n");

  // The writes alternate between the streams, so the expected text appears only if both share one
  // file offset. Two separate opens of the file would overwrite each other.
  ProgramResult merged =
      Shell("echo 1; echo 2 >&2; echo 3", {.out = ProgramOutput::Other(), .err = ProgramOutput::Capture()});
  EXPECT_EQ(merged.err, "1\n2\n3\n") << "in the order written";
  EXPECT_EQ(merged.out, "");

  TempDir dir;
  // The old text is longer than the new, so a file that was not emptied would show its tail.
  const std::string file = dir.Write("out", "left from before");
  ProgramResult to_file = Shell("echo new", {.out = ProgramOutput::File(file)});
  EXPECT_EQ(to_file.out, "");
  EXPECT_EQ(ReadFile(file), "new\n");

  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  UniqueFd read_end(fds[0]);
  ASSERT_EQ(write(fds[1], "piped", 5), 5);
  // With the last write end closed, cat meets the end of the input after the five bytes instead of
  // blocking.
  close(fds[1]);
  EXPECT_EQ(Shell("cat", {.input_fd = read_end.get()}).out, "piped");
  // F_GETFD returns -1 for a closed descriptor; the exact value also shows that the close-on-exec
  // flag was left as pipe2 set it.
  EXPECT_EQ(fcntl(read_end.get(), F_GETFD), FD_CLOEXEC) << "the caller's descriptor stays open";
}

TEST(ProgramRunTest, EnvironmentIsTheTestsWithTheChangesAsked) {
  // One variable for each route: the first matches the dropped prefix, the second is unset by an
  // empty value, and the third is inherited untouched.
  setenv("ORVEX_RUN_TEST_DROPPED", "x", 1);
  setenv("ORVEX_RUN_TEST_UNSET", "x", 1);
  setenv("RUN_TEST_KEPT", "kept", 1);
  // ${NAME-none} gives none only for an unset variable. One that was merely set to empty would
  // print nothing, so the two cases stay distinct.
  ProgramResult run = Shell(
      "echo ${ORVEX_RUN_TEST_DROPPED-none} ${ORVEX_RUN_TEST_UNSET-none} $RUN_TEST_KEPT $RUN_TEST_SET",
      {.drop = {"ORVEX_RUN_TEST_D*"}, .env = {{"ORVEX_RUN_TEST_UNSET", ""}, {"RUN_TEST_SET", "set"}}});
  unsetenv("ORVEX_RUN_TEST_DROPPED");
  unsetenv("ORVEX_RUN_TEST_UNSET");
  unsetenv("RUN_TEST_KEPT");
  EXPECT_EQ(run.out, "none none kept set\n");
}

TEST(ProgramRunTest, RunsAsTheUserAsked) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  ProgramResult run = RunProgram({.program = "/bin/sh", .args = {"-c", "id -u; id -g; id -G"}, .user = 65534});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "65534\n65534\n65534\n") << "no group of root's is kept";
}

// Whether `pid` is gone, or left only to be reaped.
bool Ended(const std::string& pid) {
  const std::string stat = ReadFile("/proc/" + pid + "/stat");
  // The command name stands in parentheses and may contain one itself, so the last one is sought.
  // In "77 (sleep) Z 1" the three characters from there are ") Z", the state of a zombie.
  const size_t state = stat.rfind(')');
  return stat.empty() || (state != std::string::npos && stat.compare(state, 3, ") Z") == 0);
}

TEST(ProgramRunTest, TimeLimitKillsTheProgramAndWhatItStartedWhenAsked) {
  TempDir dir;
  const std::string pid_file = dir.Path("started");
  for (bool group : {false, true}) {
    SCOPED_TRACE(group ? "own process group" : "alone");
    // The script records the background sleep's pid, then waits, which keeps the shell alive past
    // the 200 ms limit.
    ProgramResult run = Shell("sleep 60 & echo $! > '" + pid_file + "'; wait",
                              {.limit = 200ms, .own_process_group = group});
    EXPECT_EQ(run.status, KilledBy(SIGKILL));
    const std::string started = ReadFile(pid_file);
    ASSERT_FALSE(started.empty());
    // echo ends the pid with a newline, which must go before the pid can form a /proc path.
    const std::string pid = started.substr(0, started.find('\n'));
    if (group) {
      // Finish waits for the shell alone, so the sleep may take a moment longer to disappear and
      // is polled for.
      EXPECT_TRUE(Eventually([&] { return Ended(pid); })) << "what the program started outlived it";
    } else {
      EXPECT_FALSE(Ended(pid)) << "only the program itself is killed";
      // Ends the surviving sleep, which would otherwise run on for up to a minute after the test.
      kill(std::stoi(pid), SIGKILL);
    }
  }
}

TEST(ProgramRunTest, ProgramLeftRunningIsKilled) {
  pid_t pid;
  {
    // Leaving the scope without calling Finish hands the kill and the wait to the destructor.
    RunningProgram running({.program = "/bin/sleep", .args = {"60"}});
    pid = running.pid();
    ASSERT_GT(pid, 0);
  }
  // Signal 0 only asks whether the process exists. A zombie still counts as existing, so a failure
  // here shows that the child was reaped as well as killed.
  EXPECT_NE(kill(pid, 0), 0) << "the program was waited for as it went";
}

}  // namespace
}  // namespace orvex::test
