/*
 * Runs a test twice over: the first pass checks that a private mount is possible, then starts the
 * same binary again, filtered to the current test. An environment variable marks that second
 * process, which takes the mounting branch and goes on into the test body.
 */
#include "tests/backend/lpr/lpr_test_env.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tests/support/child_process.h"
#include "tests/support/program_run.h"

namespace orvex::testing {
namespace {

constexpr const char* kNamespaceEnv = "ORVEX_TEST_PRINTCAP_NS";

bool InNamespaceChild() { return std::getenv(kNamespaceEnv) != nullptr; }

}  // namespace

std::string LpqData(const std::string& name) { return std::string(ORVEX_LPR_TEST_DATA) + "/" + name; }

bool RunsWithPrintcap(const std::string& printcap) {
  if (InNamespaceChild()) {
    if (unshare(CLONE_NEWNS) != 0) {
      ADD_FAILURE() << "unshare: " << std::strerror(errno);
      return false;
    }
    // Marking the whole tree private must come first: under shared propagation the bind mount
    // would otherwise reach the parent namespace, and so the machine's own /etc/printcap.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(printcap.c_str(), "/etc/printcap", nullptr, MS_BIND, nullptr) != 0) {
      ADD_FAILURE() << "mount: " << std::strerror(errno);
      return false;
    }
    return true;
  }
  // GTEST_SKIP returns from a void function only.
  auto skip = [](const char* why) { GTEST_SKIP() << why; };
  if (geteuid() != 0) {
    skip("needs root to bind a private printcap over /etc/printcap");
    return false;
  }
  struct stat info;
  if (stat("/etc/printcap", &info) != 0) {
    skip("/etc/printcap does not exist, so there is nothing to bind over");
    return false;
  }
  // Probe once in a throw-away child, so that a container without the
  // right to make mount namespaces skips instead of failing.
  if (test::RunInChild([] { return unshare(CLONE_NEWNS) == 0 ? 0 : 1; }) != 0) {
    skip("cannot make a private mount namespace here");
    return false;
  }

  // The filter names one test, so the child repeats nothing else.
  const ::testing::TestInfo* current = ::testing::UnitTest::GetInstance()->current_test_info();
  const test::ProgramResult child = test::RunProgram(
      {.program = "/proc/self/exe",
       .args = {std::string("--gtest_filter=") + current->test_suite_name() + "." + current->name(),
                "--gtest_brief=1"},
       .env = {{kNamespaceEnv, "1"}},
       .err = test::ProgramOutput::Other()});
  // Failures in the child reach this process through its exit status, with its output as the
  // message.
  EXPECT_EQ(child.status, 0) << "the test failed inside its mount namespace:\n" << child.out;
  return false;
}

}  // namespace orvex::testing
