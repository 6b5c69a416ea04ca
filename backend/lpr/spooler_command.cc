#include "backend/lpr/spooler_command.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "backend/lpr/queue_match.h"
#include "util/bounded_command.h"
#include "util/report.h"

namespace orvex {
namespace {

constexpr size_t kMaxArguments = 10;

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
  std::optional<CommandOutput> run =
      RunBoundedCommand(args, std::chrono::seconds(seconds), CommandErrors::kInherit);
  if (!run) return nullptr;
  if (!run->status) {
    Report("%s did not end within %d seconds and was stopped", program, seconds);
    return nullptr;
  }
  // A listing cut short by a signal still tells what it could; only an lpq
  // that says it failed is not believed.
  if (run->status->exited() && run->status->code() != 0) return nullptr;
  return StreamOf(run->output);
}

}  // namespace orvex
