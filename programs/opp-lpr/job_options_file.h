// The BSD job-options file that opp-lpr hands to the filter:
// /tmp/opp-jobopts.<id>, two lines (the option string, the queue name).
//
// The id is a random number of at most seven digits, all that lpd passes on
// of lpr's indent option, so the filter gets it as -i<id>. Another user's
// file under a guessed name is refused by the filter (it trusts only files
// of the job's user or root), and creation never reuses an existing name. The file is created exclusively and
// never through a link, owned by the submitting user and readable by all
// (the filter runs as the spooler's user). Whoever made it removes it: a
// detached watcher of opp-lpr's own, once the job has left the queue.
#ifndef ORVEX_PROGRAMS_OPP_LPR_JOB_OPTIONS_FILE_H_
#define ORVEX_PROGRAMS_OPP_LPR_JOB_OPTIONS_FILE_H_

#include <chrono>
#include <optional>
#include <set>
#include <string>

namespace orvex::lpr {

// The filter reads line 1 into a 1024-byte buffer.
constexpr size_t kMaxOptionText = 1023;

struct JobOptionsFile {
  long id = 0;
  std::string path;
};

// Why `options` and `queue` cannot go into the file, or empty.
std::string CheckJobOptions(const std::string& options, const std::string& queue);

// Creates the file under `directory` (the filter reads /tmp); nothing, with
// errno set, when no file could be made.
std::optional<JobOptionsFile> CreateJobOptionsFile(const std::string& directory,
                                                   const std::string& options,
                                                   const std::string& queue);

// Starts a detached process that removes `path` once none of `jobs` is in
// `queue` any more for `user` (without `jobs`: once the user has no job
// there at all), polled with lpq, first after `first_poll`, then less
// often, and at the latest after `deadline`. Returns at once.
void RemoveWhenDone(const std::string& path, const std::string& queue, const std::string& user,
                    const std::optional<std::set<long>>& jobs, std::chrono::seconds first_poll,
                    std::chrono::seconds deadline);

}  // namespace orvex::lpr

#endif  // ORVEX_PROGRAMS_OPP_LPR_JOB_OPTIONS_FILE_H_
