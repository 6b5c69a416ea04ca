/*
 * Runs a command with its output on a pipe and collects that output under a deadline. The pipe is
 * read to end of file first and the child waited for second, both against the same deadline. When
 * either runs out of time, the child's process group is killed and the output read so far is
 * returned without a status.
 */
#include "util/bounded_command.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace orvex {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as waiting without limit.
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
      // Another poll error ends the reading as end of file does, leaving the wait for the child to
      // decide the outcome.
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

}  // namespace

std::optional<CommandOutput> RunBoundedCommand(const std::vector<std::string>& argv,
                                               std::chrono::milliseconds patience, CommandErrors errors) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    std::perror("pipe");
    return std::nullopt;
  }
  UniqueFd reader(fds[0]);
  UniqueFd writer(fds[1]);
  ChildStdio stdio;
  stdio.in = ChildStream::Null();
  if (errors == CommandErrors::kWithOutput) {
    // Output and errors each need a descriptor to own, so the write end is duplicated,
    // close-on-exec like the original.
    UniqueFd second(fcntl(writer.get(), F_DUPFD_CLOEXEC, 0));
    if (!second) {
      std::perror("fcntl");
      return std::nullopt;
    }
    stdio.err = ChildStream::From(std::move(second));
  } else if (errors == CommandErrors::kDiscard) {
    stdio.err = ChildStream::Null();
  }
  // Ownership of the write end is passed on: a copy kept open here would hold off end of file.
  stdio.out = ChildStream::From(std::move(writer));
  stdio.ownProcessGroup = true;
  std::optional<Subprocess> child = Subprocess::Start(argv.front(), argv, std::move(stdio));
  if (!child) return std::nullopt;

  const Clock::time_point deadline = Clock::now() + patience;
  CommandOutput result;
  // With a patience of 1000 ms, output that ends after 700 ms leaves about 300 ms for the exit.
  if (!Drain(reader, deadline, result.output) || !child->WaitFor(MillisecondsLeft(deadline))) {
    child->KillGroup(SIGKILL);
    child->Wait();
    return result;
  }
  result.status = child->Wait();
  return result;
}

}  // namespace orvex
