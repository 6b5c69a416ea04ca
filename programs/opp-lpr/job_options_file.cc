#include "programs/opp-lpr/job_options_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "programs/opp-lpr/spooler.h"
#include "util/helpers.h"
#include "util/job_options_format.h"
#include "util/subprocess.h"
#include "util/unique_fd.h"

namespace orvex::lpr {
namespace {

// BSD lpd hands the filter at most seven digits of the indent, and 0 is its
// default indent, which must never name a file: 1 to 9999999.
constexpr unsigned int kLargestId = 9999999;

// How the watcher is told that every job of the user counts.
constexpr const char* kAnyJob = "any";

long RandomId() {
  unsigned int bits = 0;
  while (getrandom(&bits, sizeof bits, 0) != sizeof bits) {
  }
  return static_cast<long>(bits % kLargestId) + 1;
}

// This program's own file, which the watcher runs again.
std::optional<std::string> OwnProgram() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  if (n <= 0 || static_cast<size_t>(n) == sizeof path) return std::nullopt;
  return std::string(path, static_cast<size_t>(n));
}

std::string JobList(const std::optional<std::set<long>>& jobs) {
  if (!jobs) return kAnyJob;
  std::string list;
  for (long job : *jobs) {
    if (!list.empty()) list += ',';
    list += std::to_string(job);
  }
  return list;
}

std::optional<long> Number(const char* text) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || value < 0) return std::nullopt;
  return value;
}

std::optional<std::optional<std::set<long>>> ParseJobList(const std::string& text) {
  if (text == kAnyJob) return std::optional<std::set<long>>();
  std::set<long> jobs;
  size_t at = 0;
  while (at < text.size()) {
    size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    std::optional<long> job = Number(text.substr(at, comma - at).c_str());
    if (!job) return std::nullopt;
    jobs.insert(*job);
    at = comma + 1;
  }
  return std::optional<std::set<long>>(std::move(jobs));
}

std::optional<Watch> WatchFromArguments(int argc, char** argv) {
  if (argc != 8 || std::strcmp(argv[1], kWatcherMode) != 0) return std::nullopt;
  std::optional<long> first_poll = Number(argv[5]);
  std::optional<long> deadline = Number(argv[6]);
  std::optional<std::optional<std::set<long>>> jobs = ParseJobList(argv[7]);
  if (!first_poll || !deadline || !jobs) return std::nullopt;
  return Watch{argv[2], argv[3], argv[4], std::move(*jobs), std::chrono::seconds(*first_poll),
               std::chrono::seconds(*deadline)};
}

}  // namespace

std::optional<JobOptionsFileName> CreateJobOptionsFile(const SystemPaths& paths, const std::string& bytes) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    JobOptionsFileName file;
    file.id = RandomId();
    file.path = JobOptionsFilePath(paths, std::to_string(file.id));
    UniqueFd fd(open(file.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd) {
      if (errno == EEXIST) continue;
      return std::nullopt;
    }
    // Readable by the spooler whatever the caller's umask.
    bool ok = fchmod(fd.get(), 0644) == 0 && WriteAllToFd(fd.get(), bytes.data(), bytes.size());
    int saved = errno;
    ok = close(fd.Release()) == 0 && ok;
    if (!ok) {
      unlink(file.path.c_str());
      errno = saved;
      return std::nullopt;
    }
    return file;
  }
  errno = EEXIST;
  return std::nullopt;
}

// The watcher must outlive this process, which a Subprocess (waited for by
// its owner) cannot: setsid --fork starts it in a session of its own,
// orphaned at once, and ends; that end is what is waited for here. Its
// standard streams are /dev/null, so it holds none of the caller's.
void RemoveWhenDone(const Watch& watch) {
  if (std::optional<std::string> self = OwnProgram()) {
    const std::vector<std::string> argv = {"setsid", "--fork", *self, kWatcherMode, watch.path, watch.queue,
                                           watch.user, std::to_string(watch.firstPoll.count()),
                                           std::to_string(watch.deadline.count()), JobList(watch.jobs)};
    ChildStdio stdio;
    stdio.in = ChildStream::Null();
    stdio.out = ChildStream::Null();
    stdio.err = ChildStream::Null();
    std::optional<Subprocess> starter = Subprocess::Start(argv.front(), argv, std::move(stdio));
    if (starter && starter->Wait().ok()) return;
  }
  unlink(watch.path.c_str());
}

int RunWatcher(int argc, char** argv) {
  std::optional<Watch> watch = WatchFromArguments(argc, argv);
  if (!watch) return 2;
  const auto end = std::chrono::steady_clock::now() + watch->deadline;
  std::chrono::seconds pause = watch->firstPoll;
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(pause);
    std::optional<std::set<long>> queued = QueuedJobs(watch->queue, watch->user);
    if (queued && (watch->jobs ? std::none_of(watch->jobs->begin(), watch->jobs->end(),
                                              [&](long job) { return queued->count(job) > 0; })
                               : queued->empty())) {
      break;
    }
    pause = std::min(pause * 2, std::chrono::seconds(30));
  }
  unlink(watch->path.c_str());
  return 0;
}

}  // namespace orvex::lpr
