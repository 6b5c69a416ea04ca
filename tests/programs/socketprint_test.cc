// socketprint against a real listener on the loopback interface.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <thread>

#include "tests/support/filter_harness.h"

namespace {

struct RunResult {
  int status;
  std::string err;
};

RunResult RunSocketprint(const char* device, const std::string& input) {
  char in_path[] = "/tmp/orvex-socketprint-in-XXXXXX";
  char err_path[] = "/tmp/orvex-socketprint-err-XXXXXX";
  int in = mkstemp(in_path);
  int err = mkstemp(err_path);
  EXPECT_EQ(write(in, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  lseek(in, 0, SEEK_SET);
  pid_t child = fork();
  if (child == 0) {
    dup2(in, 0);
    dup2(err, 2);
    if (device) setenv("ORVEX_DEVICE", device, 1);
    else unsetenv("ORVEX_DEVICE");
    execl(ORVEX_SOCKETPRINT, "socketprint", "-nuser", "-hhost", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  RunResult run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, {}};
  char buffer[4096];
  lseek(err, 0, SEEK_SET);
  ssize_t n;
  while ((n = read(err, buffer, sizeof buffer)) > 0) run.err.append(buffer, static_cast<size_t>(n));
  close(in);
  close(err);
  unlink(in_path);
  unlink(err_path);
  return run;
}

std::string RandomBytes(size_t size) {
  std::mt19937 generator(42);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

TEST(Socketprint, DeliversTheJobByteForByte) {
  const std::string job = RandomBytes(4 << 20);
  for (const char* form : {"127.0.0.1:%d", "socket://127.0.0.1:%d/", "localhost:%d"}) {
    orvex::test::LoopbackPrinter printer;
    char device[64];
    std::snprintf(device, sizeof device, form, printer.port());
    RunResult run = RunSocketprint(device, job);
    EXPECT_EQ(run.status, 0) << device << ": " << run.err;
    EXPECT_TRUE(printer.Received() == job) << device << ": " << printer.Received().size() << " bytes";
  }
}

TEST(Socketprint, EmptyJobConnectsAndSendsNothing) {
  orvex::test::LoopbackPrinter printer;
  std::string device = "127.0.0.1:" + std::to_string(printer.port());
  EXPECT_EQ(RunSocketprint(device.c_str(), "").status, 0);
  EXPECT_EQ(printer.Received(), "");
}

TEST(Socketprint, FailuresEndWithStatusOne) {
  struct Case {
    const char* device;
    const char* message;
  } cases[] = {
      {nullptr, "no destination"},
      {"", "no destination"},
      {"127.0.0.1:", "no destination"},
      {"[::1", "no destination"},
      {"127.0.0.1:1", "Connection refused"},
      {"no-such-host.invalid:9100", "socketprint: no-such-host.invalid:9100"},
  };
  for (const Case& c : cases) {
    RunResult run = RunSocketprint(c.device, "%!PS\n");
    EXPECT_EQ(run.status, 1) << (c.device ? c.device : "(unset)");
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

TEST(Socketprint, PrinterHangingUpMidJobIsAFailure) {
  orvex::test::LoopbackPrinter printer(1000);
  std::string device = "127.0.0.1:" + std::to_string(printer.port());
  RunResult run = RunSocketprint(device.c_str(), RandomBytes(32 << 20));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("after"), std::string::npos) << run.err;
}

}  // namespace
