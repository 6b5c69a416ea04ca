#include "programs/opp-lpr/job_options_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "programs/opp-lpr/spooler.h"
#include "util/helpers.h"

namespace orvex::lpr {
namespace {

// BSD lpd hands the filter at most seven digits of the indent, and 0 is its
// default indent, which must never name a file: 1 to 9999999.
constexpr unsigned int kLargestId = 9999999;

long RandomId() {
  unsigned int bits = 0;
  while (getrandom(&bits, sizeof bits, 0) != sizeof bits) {
  }
  return static_cast<long>(bits % kLargestId) + 1;
}

bool WriteAll(int fd, const std::string& text) { return WriteAllToFd(fd, text.data(), text.size()); }

}  // namespace

std::string CheckJobOptions(const std::string& options, const std::string& queue) {
  if (options.size() > kMaxOptionText) {
    return "the options take " + std::to_string(options.size()) + " characters, at most " +
           std::to_string(kMaxOptionText) + " fit";
  }
  auto has_line_end = [](const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
  };
  if (has_line_end(options)) return "an option holds a line end";
  if (queue.empty() || has_line_end(queue)) return "the queue name is empty or holds a line end";
  return "";
}

std::optional<JobOptionsFile> CreateJobOptionsFile(const std::string& directory,
                                                   const std::string& options,
                                                   const std::string& queue) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    JobOptionsFile file;
    file.id = RandomId();
    file.path = directory + "/opp-jobopts." + std::to_string(file.id);
    int fd = open(file.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::nullopt;
    }
    // Readable by the spooler whatever the caller's umask.
    bool ok = fchmod(fd, 0644) == 0 && WriteAll(fd, options + "\n" + queue + "\n");
    int saved = errno;
    ok = close(fd) == 0 && ok;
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

void RemoveWhenDone(const std::string& path, const std::string& queue, const std::string& user,
                    const std::optional<std::set<long>>& jobs, std::chrono::seconds first_poll,
                    std::chrono::seconds deadline) {
  pid_t child = fork();
  if (child != 0) {
    if (child > 0) {
      while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
    } else {
      unlink(path.c_str());
    }
    return;
  }
  // The watcher's own child outlives opp-lpr, in a session of its own and
  // holding none of the caller's descriptors.
  setsid();
  if (fork() != 0) _exit(0);
  int null = open("/dev/null", O_RDWR);
  for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
  if (null > 2) close(null);

  const auto end = std::chrono::steady_clock::now() + deadline;
  std::chrono::seconds pause = first_poll;
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(pause);
    std::optional<std::set<long>> queued = QueuedJobs(queue, user);
    if (queued && (jobs ? std::none_of(jobs->begin(), jobs->end(), [&](long job) { return queued->count(job) > 0; })
                        : queued->empty())) {
      break;
    }
    pause = std::min(pause * 2, std::chrono::seconds(30));
  }
  unlink(path.c_str());
  _exit(0);
}

}  // namespace orvex::lpr
