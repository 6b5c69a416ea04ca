// The BSD job-options file that opp-lpr hands to the filter (its format:
// util/job_options_format.h): making it, and removing it once its job is done.
//
// The id is a random number of at most seven digits, all that lpd passes on
// of lpr's indent option, so the filter gets it as -i<id>. Another user's
// file under a guessed name is refused by the filter (it trusts only files
// of the job's user or root), and creation never reuses an existing name.
// The file is created exclusively and never through a link, owned by the
// submitting user and readable by all (the filter runs as the spooler's
// user). Whoever made it removes it: a watcher of opp-lpr's own, a second
// run of this program in a session of its own that outlives the first,
// once the job has left the queue.
#ifndef ORVEX_PROGRAMS_OPP_LPR_JOB_OPTIONS_FILE_H_
#define ORVEX_PROGRAMS_OPP_LPR_JOB_OPTIONS_FILE_H_

#include <chrono>
#include <optional>
#include <set>
#include <string>

#include "util/paths.h"

namespace orvex::lpr {

struct JobOptionsFileName {
  long id = 0;
  std::string path;
};

// Creates the file, holding `bytes` (FormatJobOptionsFile's), under the
// name that the filter reads for its id; nothing, with errno set, when no
// file could be made.
std::optional<JobOptionsFileName> CreateJobOptionsFile(const SystemPaths& paths, const std::string& bytes);

// What the watcher is to wait for: none of `jobs` in `queue` any more for
// `user` (without `jobs`: the user has no job there at all), polled with
// lpq, first after `firstPoll`, then less often, and at the latest until
// `deadline` has passed.
struct Watch {
  std::string path;
  std::string queue;
  std::string user;
  std::optional<std::set<long>> jobs;
  std::chrono::seconds firstPoll;
  std::chrono::seconds deadline;
};

// Starts the watcher, detached, and returns once it runs; when it cannot
// be started, removes the file at once.
void RemoveWhenDone(const Watch& watch);

// The first argument of a run that is the watcher.
inline constexpr const char* kWatcherMode = "--remove-job-options-file";

// The watcher's own run (argv as its main gets it, argv[1] kWatcherMode):
// waits as `watch` says and removes the file. Status 2 when the arguments
// are not a watcher's.
int RunWatcher(int argc, char** argv);

}  // namespace orvex::lpr

#endif  // ORVEX_PROGRAMS_OPP_LPR_JOB_OPTIONS_FILE_H_
