#include "programs/opp-lpr/spooler.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <sstream>

namespace orvex::lpr {
namespace {

std::vector<char*> ArgumentVector(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  return args;
}

int Await(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 127;
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace

int RunCommand(const std::vector<std::string>& argv) {
  std::vector<char*> args = ArgumentVector(argv);
  pid_t pid = fork();
  if (pid < 0) return 127;
  if (pid == 0) {
    execvp(args[0], args.data());
    _exit(127);
  }
  return Await(pid);
}

std::optional<std::string> RunCapture(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  std::vector<char*> args = ArgumentVector(argv);
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 2);
    dup2(fds[1], 1);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  std::string output;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (Await(pid) != 0) return std::nullopt;
  return output;
}

std::optional<Answer> Ask(const std::vector<std::string>& argv, std::chrono::milliseconds patience) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  UniqueFd reader(fds[0]);
  UniqueFd writer(fds[1]);
  UniqueFd second(fcntl(writer.get(), F_DUPFD_CLOEXEC, 0));
  if (!second) return std::nullopt;
  ChildStdio stdio;
  stdio.in = ChildStream::Null();
  stdio.out = ChildStream::From(std::move(writer));
  stdio.err = ChildStream::From(std::move(second));
  stdio.ownProcessGroup = true;
  std::optional<Subprocess> child = Subprocess::Start(argv.front(), argv, std::move(stdio));
  if (!child) return std::nullopt;

  const auto deadline = std::chrono::steady_clock::now() + patience;
  auto remaining = [&] {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(left.count(), 0));
  };
  std::string output;
  char buffer[4096];
  for (;;) {
    pollfd ready = {reader.get(), POLLIN, 0};
    const int left = remaining();
    const int n = left > 0 ? poll(&ready, 1, left) : 0;
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      child->KillGroup(SIGKILL);
      return std::nullopt;
    }
    const ssize_t got = read(reader.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    output.append(buffer, static_cast<size_t>(got));
  }
  if (!child->WaitFor(remaining())) {
    child->KillGroup(SIGKILL);
    return std::nullopt;
  }
  return Answer{child->Wait(), std::move(output)};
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
    if (rank == "Rank") {
      in_jobs = true;
      continue;
    }
    if (!in_jobs || owner != user || job.empty()) continue;
    char* end = nullptr;
    long number = std::strtol(job.c_str(), &end, 10);
    if (*end == '\0') jobs.insert(number);
  }
  return jobs;
}

std::optional<std::set<long>> QueuedJobs(const std::string& queue, const std::string& user) {
  std::optional<std::string> listing = RunCapture({"lpq", "-P" + queue});
  if (!listing) return std::nullopt;
  return JobsOf(*listing, user);
}

}  // namespace orvex::lpr
