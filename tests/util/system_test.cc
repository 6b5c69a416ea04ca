/*
 * Checks the lookup of a process by command name, and the host name query, against the running
 * system. Two tests run a copy of the sleep program under a name built from the test's own pid and
 * poll until the lookup returns the child. The debug test looks up the test's own command name and
 * compares the line printed on standard error.
 */
#include "util/system.h"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/eventually.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/temp_dir.h"
#include "util/report.h"
#include "util/subprocess.h"

namespace orvex {
namespace {

using test::ReadFile;
using test::StderrCapture;
using test::TempDir;

using test::Eventually;

class FindProcessTest : public ::testing::Test {
 protected:
  // Debug output is a process-wide switch, so it is turned off even after a failed assertion.
  void TearDown() override { SetDebug(false); }

  // A copy of sleep(1) under `name`, running, so that /proc shows that
  // command name.
  std::optional<Subprocess> SleepUnder(const std::string& name) {
    std::string path = dir_.Path(name);
    std::filesystem::copy_file("/bin/sleep", path);
    chmod(path.c_str(), 0755);
    return Subprocess::Start(path, {path, "30"}, {});
  }

  TempDir dir_;
};

TEST_F(FindProcessTest, FindsAChildByItsCommandName) {
  std::string name = "ovx" + std::to_string(getpid() % 100000);
  EXPECT_EQ(FindProcess(name), 0);
  std::optional<Subprocess> sleeper = SleepUnder(name);
  ASSERT_TRUE(sleeper);
  pid_t found = 0;
  // The child carries the new name only once its exec has happened, so the lookup is retried.
  EXPECT_TRUE(Eventually([&] { return (found = FindProcess(name)) > 0; }));
  EXPECT_EQ(found, sleeper->pid());
  kill(sleeper->pid(), SIGKILL);
  EXPECT_EQ(sleeper->Wait(), ExitStatus::Killed(SIGKILL));
  // This holds only after Wait: a killed but uncollected child is still listed in /proc.
  EXPECT_EQ(FindProcess(name), 0);
}

TEST_F(FindProcessTest, NeverMatchesNamesLongerThanFifteen) {
  std::string name = "ovxlong" + std::to_string(getpid() % 100000);
  name.resize(19, 'x');
  // Linux keeps 15 characters of a command name, so the 19-character name shows up cut to this.
  std::string shortened = name.substr(0, 15);
  std::optional<Subprocess> sleeper = SleepUnder(name);
  ASSERT_TRUE(sleeper);
  pid_t found = 0;
  EXPECT_TRUE(Eventually([&] { return (found = FindProcess(shortened)) > 0; }));
  EXPECT_EQ(found, sleeper->pid());
  EXPECT_EQ(FindProcess(name), 0);
  kill(sleeper->pid(), SIGKILL);
}

TEST_F(FindProcessTest, ReportsTheFindWhenDebugging) {
  SetDebug(true);
  std::string self = ReadFile("/proc/self/comm");
  ASSERT_FALSE(self.empty());
  // Drops the newline that ends the comm file.
  self.pop_back();
  StderrCapture capture;
  pid_t found = FindProcess(self);
  ASSERT_GT(found, 0);
  EXPECT_EQ(capture.Finish(), "Found process " + self + " at PID " + std::to_string(found) + "\n");
}

TEST(LocalHostNameTest, IsTheNodeName) {
  struct utsname name {};
  ASSERT_EQ(uname(&name), 0);
  EXPECT_EQ(LocalHostName(), name.nodename);
}

}  // namespace
}  // namespace orvex
