// CopyData over every pairing of pipes and files, with and without bytes the
// input stream has already read ahead: the bytes arrive whole and in order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "filter/output.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/temp_dir.h"

namespace orvex {
namespace {

using test::ReadAll;
using test::ReadFile;
using test::TempDir;

std::string Job() {
  std::string bytes;
  for (size_t i = 0; bytes.size() < (3 << 20) + 17; ++i) bytes.push_back(static_cast<char>(i * 131 + i / 7));
  return bytes;
}

struct Case {
  const char* name;
  bool pipeIn;
  bool pipeOut;
  // Bytes read through the stream before the copy: it holds the rest of its
  // buffer, which must come out first.
  size_t readAhead;
};

TEST(CopyDataTest, EveryPairingCopiesByteForByte) {
  const Case cases[] = {
      {"pipe to pipe", true, true, 0},   {"file to pipe", false, true, 0},
      {"pipe to file", true, false, 0},  {"file to file", false, false, 0},
      {"pipe read ahead", true, true, 5}, {"file read ahead", false, true, 5},
  };
  const std::string job = Job();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FILE* input = nullptr;
    std::thread feeder;
    if (c.pipeIn) {
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      input = fdopen(fds[0], "r");
      feeder = std::thread([fd = fds[1], &job] {
        for (size_t at = 0; at < job.size();) {
          ssize_t n = write(fd, job.data() + at, job.size() - at);
          if (n <= 0) break;
          at += static_cast<size_t>(n);
        }
        close(fd);
      });
    } else {
      input = std::fopen(dir.Write("job", job).c_str(), "r");
    }
    ASSERT_NE(input, nullptr);
    std::string head(c.readAhead, '\0');
    ASSERT_EQ(std::fread(head.data(), 1, head.size(), input), head.size());

    std::string received;
    FILE* output = nullptr;
    std::thread drainer;
    if (c.pipeOut) {
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      output = fdopen(fds[1], "w");
      drainer = std::thread([fd = fds[0], &received] {
        received = ReadAll(fd);
        close(fd);
      });
    } else {
      output = std::fopen(dir.Path("out").c_str(), "w");
    }
    ASSERT_NE(output, nullptr);
    EXPECT_TRUE(CopyData(input, output).ok());
    std::fclose(output);
    std::fclose(input);
    if (feeder.joinable()) feeder.join();
    if (drainer.joinable()) drainer.join();
    if (!c.pipeOut) received = ReadFile(dir.Path("out"));
    EXPECT_TRUE(head + received == job) << "received " << received.size() << " bytes";
  }
}

// A failed copy says why on standard error, after the filter's pid, and
// fails with the same line, which a caller may act on.
TEST(CopyDataTest, FailureIsTheLineItPrints) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  FILE* output = fdopen(fds[1], "w");
  ASSERT_NE(output, nullptr);
  FILE* input = std::fopen("/dev/zero", "r");
  ASSERT_NE(input, nullptr);
  struct sigaction ignore = {};
  struct sigaction before = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &before);
  long long copied = -1;
  test::StderrCapture capture;
  const Status status = CopyData(input, output, &copied);
  const std::string printed = capture.Finish();
  sigaction(SIGPIPE, &before, nullptr);
  std::fclose(output);
  std::fclose(input);
  EXPECT_EQ(status, Status::TryLater("CopyData / write: Broken pipe - copied 0 bytes"));
  EXPECT_EQ(printed, std::to_string(getpid()) + ": CopyData / write: Broken pipe - copied 0 bytes\n");
  EXPECT_EQ(copied, 0);
}

}  // namespace
}  // namespace orvex
