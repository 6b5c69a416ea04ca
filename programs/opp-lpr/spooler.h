// The spooler commands opp-lpr runs (lpr, lp, lpq, lpstat), found on PATH:
// starting them, and reading a BSD lpq listing for the jobs of one user.
#ifndef ORVEX_PROGRAMS_OPP_LPR_SPOOLER_H_
#define ORVEX_PROGRAMS_OPP_LPR_SPOOLER_H_

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvex::lpr {

// How long a query of the spooler (lpq, lpstat) may take: a hung one must
// neither hold up the submission nor keep a job-options file forever.
inline constexpr std::chrono::seconds kSpoolerPatience(10);

// Runs `argv` (argv[0] looked up on PATH) with the caller's standard
// streams and waits: its exit status, 127 when it could not be started,
// 128 + n after signal n.
int RunCommand(const std::vector<std::string>& argv);

// The job numbers that a BSD lpq listing shows for `user`: the lines after
// the "Rank" header whose second word is the user and third a number.
std::set<long> JobsOf(const std::string& listing, const std::string& user);

// `lpq -P queue` parsed with JobsOf; nothing when lpq failed or had not
// ended within kSpoolerPatience (it is then killed, with whatever it
// started).
std::optional<std::set<long>> QueuedJobs(const std::string& queue, const std::string& user);

}  // namespace orvex::lpr

#endif  // ORVEX_PROGRAMS_OPP_LPR_SPOOLER_H_
