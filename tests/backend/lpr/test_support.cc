/*
 * Gives the LPR tests scratch files, captured reports and a private /etc/printcap.
 * RunsWithPrintcap is entered twice for one test: the first process forks and re-executes the test
 * binary filtered to that test, and the second finds the environment variables set, mounts the
 * file and goes on into the body. The scratch path travels in the environment too, so both
 * processes work in one directory and only the first removes it. Captured reports sit in one
 * process-wide list.
 */
#include "tests/backend/lpr/test_support.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "util/report.h"

namespace orvex::testing {
namespace {

constexpr const char* kNamespaceEnv = "ORVEX_TEST_PRINTCAP_NS";
constexpr const char* kDirEnv = "ORVEX_TEST_SCRATCH";

// The reporter is a plain function with no object to write to, so the messages live in a function
// static.
std::vector<std::string>& Captured() {
  static std::vector<std::string> messages;
  return messages;
}

void CaptureReport(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Messages longer than 4095 characters are cut, not overrun.
  char text[4096];
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Captured().push_back(text);
}

bool InNamespaceChild() { return std::getenv(kNamespaceEnv) != nullptr; }

}  // namespace

ScratchDir::ScratchDir() {
  // Both variables must be set before the directory is taken over; a stray scratch variable alone
  // still gives a fresh one.
  if (const char* inherited = std::getenv(kDirEnv); inherited && InNamespaceChild()) {
    path_ = inherited;
    owned_ = false;
    return;
  }
  char pattern[] = "/tmp/orvex-lpr-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (!made) std::abort();
  path_ = made;
  owned_ = true;
  // lpr and lpd reach their spool directories below here as other users.
  chmod(path_.c_str(), 0755);
}

ScratchDir::~ScratchDir() {
  if (!owned_) return;
  // The error code overload keeps a failed removal from throwing out of a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::Write(const std::string& name, const std::string& text) const {
  std::string path = File(name);
  WriteFileAt(path, text);
  return path;
}

std::string ScratchDir::WriteScript(const std::string& name, const std::string& body) const {
  std::string path = Write(name, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0755);
  return path;
}

void WriteFileAt(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string LpqData(const std::string& name) { return std::string(ORVEX_LPR_TEST_DATA) + "/" + name; }

ReportCapture::ReportCapture() {
  // Clearing here means a new capture also empties what an earlier one's messages() refers to.
  Captured().clear();
  SetReporter(CaptureReport);
}

ReportCapture::~ReportCapture() { SetReporter(nullptr); }

const std::vector<std::string>& ReportCapture::messages() const { return Captured(); }

bool RunsWithPrintcap(const ScratchDir& dir, const std::string& printcap) {
  if (InNamespaceChild()) {
    if (unshare(CLONE_NEWNS) != 0) {
      ADD_FAILURE() << "unshare: " << std::strerror(errno);
      return false;
    }
    // Mounts must turn private first, or the bind could propagate back to the parent namespace.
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
  pid_t probe = fork();
  if (probe == 0) _exit(unshare(CLONE_NEWNS) == 0 ? 0 : 1);
  int status = 0;
  waitpid(probe, &status, 0);
  // A probe killed by a signal has no exit status, so WIFEXITED is tested first.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    skip("cannot make a private mount namespace here");
    return false;
  }

  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  pid_t child = fork();
  if (child == 0) {
    // Set after the fork, so the parent's own environment stays unmarked.
    setenv(kNamespaceEnv, "1", 1);
    setenv(kDirEnv, dir.path().c_str(), 1);
    execl("/proc/self/exe", "lpr-namespace-child", filter.c_str(), "--gtest_brief=1",
          static_cast<char*>(nullptr));
    // Reached only when execl fails; 127 then makes the parent's expectation fail.
    _exit(127);
  }
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the test failed inside its mount namespace (see its output above)";
  // False even on success, because the body has already run in the child.
  return false;
}

}  // namespace orvex::testing
