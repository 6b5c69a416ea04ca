#include "backend/lpr/spooler_command.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>

#include "backend/lpr/lpr_state.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/temp_dir.h"
#include "util/process_signals.h"

namespace orvex {
namespace {

using test::TempDir;

std::string ReadAll(FILE* stream) {
  std::string text;
  int c;
  while ((c = std::getc(stream)) != EOF) text += static_cast<char>(c);
  return text;
}

class SpoolerCommandTest : public ::testing::Test {
 protected:
  LprQueue* MakeQueue(const std::string& name) { return AddPrintcapName(state_, nullptr, name, &file_); }

  TempDir dir_;
  PrintcapFile file_;
  LprState state_{LprFlavour::kBsd, "/etc/printcap"};
};

TEST_F(SpoolerCommandTest, OutputLargerThanAPipeIsKeptWhole) {
  // Four MiB: far more than a pipe holds, so the program only ends when
  // its output is read while it runs.
  std::string program = dir_.WriteScript("big", "head -c 4194304 /dev/zero | tr '\\0' x\n");
  Stream stream = RunSpoolerCommand(nullptr, program.c_str(), {});
  ASSERT_TRUE(stream);
  std::string output = ReadAll(stream.get());
  EXPECT_EQ(output.size(), 4194304u);
  EXPECT_EQ(output.find_first_not_of('x'), std::string::npos);
}

// A spooler command is bounded: whatever still runs of it when the bound
// ends, the program or what it left behind holding its output, is killed,
// and the command counts as failed.
TEST_F(SpoolerCommandTest, CommandThatDoesNotEndIsKilledWithWhatItStarted) {
  const std::string pids = dir_.Path("pids");
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"hangs", "echo $$ >> '" + pids + "'\nexec sleep 60\n"},
      {"leaves a child on its output", "sleep 60 &\necho $! >> '" + pids + "'\necho listing\n"},
      {"closes its output and hangs", "echo $$ >> '" + pids + "'\nexec >&-\nexec sleep 60\n"},
  };
  for (const auto& c : cases) {
    std::remove(pids.c_str());
    std::string program = dir_.WriteScript("hang", c.body);
    const auto start = std::chrono::steady_clock::now();
    Stream stream = RunSpoolerCommand(nullptr, program.c_str(), {}, 1);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(stream) << c.name;
    EXPECT_LT(took, std::chrono::seconds(5)) << c.name;
    std::ifstream in(pids);
    pid_t pid = 0;
    ASSERT_TRUE(in >> pid) << c.name;
    // Killed and reaped (the program) or killed and gone to init (its child).
    for (int i = 0; i < 100 && kill(pid, 0) == 0; ++i) usleep(20000);
    EXPECT_NE(kill(pid, 0), 0) << c.name << ": pid " << pid << " still runs";
  }
}

TEST_F(SpoolerCommandTest, CommandReadsNothingFromOurInput) {
  // The filter's standard input is the job.
  std::string program = dir_.WriteScript("reader", "wc -c\n");
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  ASSERT_EQ(write(pipe_ends[1], "job data", 8), 8);
  close(pipe_ends[1]);
  int saved = dup(0);
  dup2(pipe_ends[0], 0);
  Stream stream = RunSpoolerCommand(nullptr, program.c_str(), {});
  dup2(saved, 0);
  close(saved);
  char left[16] = {};
  EXPECT_EQ(read(pipe_ends[0], left, sizeof left), 8) << "the command read the job";
  close(pipe_ends[0]);
  ASSERT_TRUE(stream);
  EXPECT_EQ(ReadAll(stream.get()), "0\n");
}

TEST_F(SpoolerCommandTest, ArgumentsAreTheQueueThenTheRest) {
  std::string program = dir_.WriteScript("args", "for a in \"$0\" \"$@\"; do echo \"[$a]\"; done\n");
  LprQueue* queue = MakeQueue("Office Laser");
  AddPrintcapName(state_, queue, "alias", &file_);
  Stream stream = RunSpoolerCommand(queue, program.c_str(), {"-a", "two words"});
  ASSERT_TRUE(stream);
  EXPECT_EQ(ReadAll(stream.get()), "[" + program + "]\n[-POffice Laser]\n[-a]\n[two words]\n");

  stream = RunSpoolerCommand(nullptr, program.c_str(), {});
  ASSERT_TRUE(stream);
  EXPECT_EQ(ReadAll(stream.get()), "[" + program + "]\n");
}

TEST_F(SpoolerCommandTest, AtMostTenArguments) {
  std::string program = dir_.WriteScript("count", "echo $#\n");
  Stream stream =
      RunSpoolerCommand(MakeQueue("lp"), program.c_str(), {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"});
  ASSERT_TRUE(stream);
  // The path, -Plp and eight more.
  EXPECT_EQ(ReadAll(stream.get()), "9\n");
}

TEST_F(SpoolerCommandTest, FailuresGiveNoStream) {
  std::string failing = dir_.WriteScript("failing", "echo 'lpq: lp: unknown printer'\nexit 1\n");
  EXPECT_FALSE(RunSpoolerCommand(nullptr, failing.c_str(), {}));

  std::string killed = dir_.WriteScript("killed", "echo partial\nkill -9 $$\n");
  // A program killed by a signal reports exit status 0, as every waited
  // start does; its output so far is what there is.
  Stream stream = RunSpoolerCommand(nullptr, killed.c_str(), {});
  ASSERT_TRUE(stream);
  EXPECT_EQ(ReadAll(stream.get()), "partial\n");

  test::StderrCapture captured;
  Stream missing = RunSpoolerCommand(nullptr, dir_.Path("no-such-lpq").c_str(), {});
  std::string errors = captured.Finish();
  EXPECT_FALSE(missing);
  EXPECT_EQ(errors, "execv(" + dir_.Path("no-such-lpq") + "): No such file or directory\n");
}

TEST_F(SpoolerCommandTest, EmptyOutputIsAnEmptyStream) {
  Stream stream = RunSpoolerCommand(nullptr, "/bin/true", {});
  ASSERT_TRUE(stream);
  EXPECT_EQ(std::getc(stream.get()), EOF);
}

TEST_F(SpoolerCommandTest, ChildHandlerCannotStealTheStatus) {
  // The filter's handler reaps every child that ends, lpq included.
  ChildReaping reaping;
  std::string failing = dir_.WriteScript("failing", "echo out\nexit 3\n");
  std::string fine = dir_.WriteScript("fine", "sleep 0.2\necho out\n");
  for (int run = 0; run < 20; ++run) {
    EXPECT_FALSE(RunSpoolerCommand(nullptr, failing.c_str(), {}));
  }
  Stream stream = RunSpoolerCommand(nullptr, fine.c_str(), {});
  ASSERT_TRUE(stream);
  EXPECT_EQ(ReadAll(stream.get()), "out\n");
}

}  // namespace
}  // namespace orvex
