#include "backend/lpr/spooler_command.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <string>

#include "backend/lpr/lpr_state.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/child_reaper.h"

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
  test::ChildReaper reaper;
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
