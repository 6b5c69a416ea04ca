// The spooler commands opp-lpr runs (lpr, lp, lpq), found on PATH: starting
// them, and reading a BSD lpq listing for the jobs of one user.
#ifndef ORVEX_PROGRAMS_OPP_LPR_SPOOLER_H_
#define ORVEX_PROGRAMS_OPP_LPR_SPOOLER_H_

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "util/subprocess.h"

namespace orvex::lpr {

// Runs `argv` (argv[0] looked up on PATH) with the caller's standard
// streams and waits: its exit status, 127 when it could not be started,
// 128 + n after signal n.
int RunCommand(const std::vector<std::string>& argv);

// Runs `argv` with its standard output captured and standard error
// discarded; the output, or nothing when the command failed.
std::optional<std::string> RunCapture(const std::vector<std::string>& argv);

// The job numbers that a BSD lpq listing shows for `user`: the lines after
// the "Rank" header whose second word is the user and third a number.
std::set<long> JobsOf(const std::string& listing, const std::string& user);

// What a command said, standard output and error together, and how it
// ended; nothing when it could not be started or had not ended within
// `patience` (it is then killed, with whatever it started).
struct Answer {
  ExitStatus status;
  std::string output;
};
std::optional<Answer> Ask(const std::vector<std::string>& argv, std::chrono::milliseconds patience);

// `lpq -P queue` parsed with JobsOf; nothing when lpq failed.
std::optional<std::set<long>> QueuedJobs(const std::string& queue, const std::string& user);

}  // namespace orvex::lpr

#endif  // ORVEX_PROGRAMS_OPP_LPR_SPOOLER_H_
