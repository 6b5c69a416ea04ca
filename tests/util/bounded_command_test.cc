// The bound itself, and what a bounded command leaves behind, are tested
// through the LPR backend's spooler command (tests/backend/lpr); here: where
// its standard error goes, and how an overdue command is told apart.
#include "util/bounded_command.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/stderr_capture.h"

namespace orvex {
namespace {

TEST(BoundedCommandTest, StandardErrorGoesWhereTheCallerSays) {
  const std::vector<std::string> argv = {"/bin/sh", "-c", "echo out; echo err >&2; echo more; exit 3"};
  const struct {
    const char* what;
    CommandErrors errors;
    const char* output;
    const char* ours;  // what reached our standard error
  } cases[] = {
      {"inherited", CommandErrors::kInherit, "out\nmore\n", "err\n"},
      {"discarded", CommandErrors::kDiscard, "out\nmore\n", ""},
      {"with the output", CommandErrors::kWithOutput, "out\nerr\nmore\n", ""},
  };
  for (const auto& c : cases) {
    test::StderrCapture captured;
    std::optional<CommandOutput> run = RunBoundedCommand(argv, std::chrono::seconds(30), c.errors);
    EXPECT_EQ(captured.Finish(), c.ours) << c.what;
    ASSERT_TRUE(run) << c.what;
    EXPECT_EQ(run->status, ExitStatus::Exited(3)) << c.what;
    EXPECT_EQ(run->output, c.output) << c.what;
  }
}

TEST(BoundedCommandTest, AnOverdueCommandHasNoStatusButWhatItSaid) {
  std::optional<CommandOutput> run = RunBoundedCommand({"/bin/sh", "-c", "echo listing; exec sleep 60"},
                                                       std::chrono::milliseconds(300), CommandErrors::kInherit);
  ASSERT_TRUE(run);
  EXPECT_FALSE(run->status);
  EXPECT_EQ(run->output, "listing\n");
}

}  // namespace
}  // namespace orvex
