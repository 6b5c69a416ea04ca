// Running a command for what it writes, within a time limit: the spooler
// queries (lpq, lpstat) that the filter's backends and the print command
// make, where a hung command must not hang the job or the caller.
//
// The command runs with /dev/null as input, in a process group of its own.
// Its whole output is read while it runs, so a listing larger than a pipe
// holds never stalls it, and it is then waited for, so its exit status is
// known. When it, or anything it started that still holds its output, is
// not done in time, the whole group is killed and the command waited for:
// nothing of it is left behind.
#ifndef ORVEX_UTIL_BOUNDED_COMMAND_H_
#define ORVEX_UTIL_BOUNDED_COMMAND_H_

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "util/subprocess.h"

namespace orvex {

// Where the command's standard error goes.
enum class CommandErrors {
  kInherit,     // the caller's own
  kDiscard,     // /dev/null
  kWithOutput,  // into the output, interleaved as written
};

struct CommandOutput {
  // How the command ended; unset when it was not done in time.
  std::optional<ExitStatus> status;
  // What it wrote (before it was killed, when it was).
  std::string output;
};

// Runs `argv` (argv[0] looked up on PATH when it holds no slash) for at
// most `patience`. Nothing when no process could be made (the reason is on
// standard error).
std::optional<CommandOutput> RunBoundedCommand(const std::vector<std::string>& argv,
                                               std::chrono::milliseconds patience, CommandErrors errors);

}  // namespace orvex

#endif  // ORVEX_UTIL_BOUNDED_COMMAND_H_
