/*
 * Runs the spooler's commands and turns an lpq listing into job numbers. QueuedJobs asks lpq
 * within a time limit and hands what it printed to JobsOf, while RunCommand waits for its child as
 * long as that takes.
 */
#include "programs/opp-lpr/spooler.h"

#include <cstdlib>
#include <sstream>

#include "util/bounded_command.h"
#include "util/exit_codes.h"
#include "util/subprocess.h"

namespace orvex::lpr {

int RunCommand(const std::vector<std::string>& argv) {
  std::optional<Subprocess> child = Subprocess::Start(argv.front(), argv, ChildStdio{});
  if (!child) return 127;
  const ExitStatus status = child->Wait();
  if (status.killed()) return ShellSignalExit(status.signal());
  return status.exited() ? status.code() : 127;
}

std::set<long> JobsOf(const std::string& listing, const std::string& user) {
  std::set<long> jobs;
  std::istringstream lines(listing);
  std::string line;
  bool in_jobs = false;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string rank, owner, job;
    words >> rank >> owner >> job;
    // Nothing ahead of this header can pass for a job; after it, a row such as "1st ann 12 a.txt"
    // yields 12 for ann.
    if (rank == "Rank") {
      in_jobs = true;
      continue;
    }
    if (!in_jobs || owner != user || job.empty()) continue;
    char* end = nullptr;
    long number = std::strtol(job.c_str(), &end, 10);
    // A word with more than digits, such as 12a, is dropped rather than cut to 12.
    if (*end == '\0') jobs.insert(number);
  }
  return jobs;
}

std::optional<std::set<long>> QueuedJobs(const std::string& queue, const std::string& user) {
  std::optional<CommandOutput> lpq =
      RunBoundedCommand({"lpq", "-P" + queue}, kSpoolerPatience, CommandErrors::kDiscard);
  if (!lpq || !lpq->status || !lpq->status->ok()) return std::nullopt;
  return JobsOf(lpq->output, user);
}

}  // namespace orvex::lpr
