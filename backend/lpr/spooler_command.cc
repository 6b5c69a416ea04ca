#include "backend/lpr/spooler_command.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "backend/lpr/queue_match.h"
#include "util/subprocess.h"

namespace orvex {
namespace {

constexpr size_t kMaxArguments = 10;

// Everything the child writes, up to the end of file that comes when the
// child (and whatever inherited the write end) has closed it.
std::string Drain(const UniqueFd& pipe_end) {
  std::string output;
  char block[4096];
  for (;;) {
    ssize_t n = read(pipe_end.get(), block, sizeof block);
    if (n > 0) {
      output.append(block, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return output;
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
                               std::initializer_list<const char*> arguments) {
  std::vector<std::string> args{program};
  if (queue) args.push_back(std::string("-P") + LprQueueName(queue));
  for (const char* argument : arguments) {
    if (args.size() == kMaxArguments) break;
    args.push_back(argument);
  }
  ChildStdio stdio;
  stdio.out = ChildStream::Pipe();
  std::optional<Subprocess> child = Subprocess::Start(program, args, std::move(stdio));
  if (!child) return nullptr;
  std::string output = Drain(child->TakePipe(1));
  // A listing cut short by a signal still tells what it could; only an lpq
  // that says it failed is not believed.
  ExitStatus status = child->Wait();
  if (status.exited() && status.code() != 0) return nullptr;
  return StreamOf(output);
}

}  // namespace orvex
