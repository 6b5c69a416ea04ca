#include "backend/lpr/spooler_command.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include <cerrno>
#include <string>
#include <vector>

#include "backend/lpr/queue_match.h"
#include "util/report.h"
#include "util/subprocess.h"

namespace orvex {
namespace {

constexpr size_t kMaxArguments = 10;

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Everything the child writes, up to the end of file that comes when the
// child (and whatever inherited the write end) has closed it. False when
// the deadline came first.
bool Drain(const UniqueFd& pipe_end, Clock::time_point deadline, std::string& output) {
  char block[4096];
  for (;;) {
    pollfd entry{pipe_end.get(), POLLIN, 0};
    int ready = poll(&entry, 1, MillisecondsLeft(deadline));
    if (ready == 0) return false;
    if (ready < 0) {
      if (errno == EINTR) continue;
      return true;
    }
    ssize_t n = read(pipe_end.get(), block, sizeof block);
    if (n > 0) {
      output.append(block, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return true;
    }
  }
}

// A stream over its own copy of `output`. The buffer has room for the NUL
// that a memory stream writes after the data.
Stream StreamOf(const std::string& output) {
  Stream stream(fmemopen(nullptr, output.size() + 1, "w+"));
  if (!stream || std::fwrite(output.data(), 1, output.size(), stream.get()) != output.size()) {
    std::perror("fmemopen");
    return nullptr;
  }
  std::rewind(stream.get());
  return stream;
}

}  // namespace

Stream RunSpoolerCommand(const LprQueue* queue, const char* program,
                         std::initializer_list<const char*> arguments, int seconds) {
  std::vector<std::string> args{program};
  if (queue) args.push_back(std::string("-P") + LprQueueName(queue));
  for (const char* argument : arguments) {
    if (args.size() == kMaxArguments) break;
    args.push_back(argument);
  }
  ChildStdio stdio;
  stdio.in = ChildStream::Null();
  stdio.out = ChildStream::Pipe();
  stdio.ownProcessGroup = true;
  std::optional<Subprocess> child = Subprocess::Start(program, args, std::move(stdio));
  if (!child) return nullptr;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
  std::string output;
  if (!Drain(child->TakePipe(1), deadline, output) || !child->WaitFor(MillisecondsLeft(deadline))) {
    child->KillGroup(SIGKILL);
    child->Wait();
    Report("%s did not end within %d seconds and was stopped", program, seconds);
    return nullptr;
  }
  // A listing cut short by a signal still tells what it could; only an lpq
  // that says it failed is not believed.
  ExitStatus status = child->Wait();
  if (status.exited() && status.code() != 0) return nullptr;
  return StreamOf(output);
}

}  // namespace orvex
