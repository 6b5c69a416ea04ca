/*
 * Starts a server in its own process group, tells whether it still runs and ends the whole group.
 * The process is either a child held in child_ or an adopted pid, and pid() prefers the child.
 * Stop asks with SIGTERM, polls Running for up to 5 s, then kills; afterwards both fields are
 * empty, so stopping again does nothing.
 */
#include "tests/support/daemon_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace orvex::test {
namespace {

// Whether `pid` is gone or only a zombie that its parent has yet to reap.
bool Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The program name in parentheses may itself hold spaces or ')', so the last ')' counts. In "12
  // (a) b) Z 1" the state is the Z two characters after it.
  size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

}  // namespace

bool DaemonProcess::Start(const std::vector<std::string>& argv, const std::string& log,
                          const std::map<std::string, std::string>& env) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    std::string text(*entry);
    if (!env.contains(text.substr(0, text.find('=')))) environment.push_back(std::move(text));
  }
  for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
  UniqueFd out(open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  // A duplicate shares the open file with `out`, so both streams append to one log. If the log
  // cannot be opened, both are inherited instead.
  UniqueFd err(out ? fcntl(out.get(), F_DUPFD_CLOEXEC, 0) : -1);
  auto stream = [](UniqueFd fd) { return fd ? ChildStream::From(std::move(fd)) : ChildStream::Inherit(); };
  child_ = Subprocess::Start(argv.front(), argv,
                             ChildStdio{.in = ChildStream::Null(),
                                        .out = stream(std::move(out)),
                                        .err = stream(std::move(err)),
                                        .ownProcessGroup = true,
                                        .environment = std::move(environment)});
  return child_.has_value();
}

bool DaemonProcess::Running() {
  // An adopted process need not be this one's child, so it is looked up in /proc rather than
  // waited for.
  if (adopted_ > 0) return !Ended(adopted_);
  if (!child_) return false;
  if (!child_->WaitFor(0)) return true;
  child_->Wait();
  child_.reset();
  return false;
}

void DaemonProcess::Stop() {
  // Taken before polling, because Running() resets child_ once the leader has ended while the
  // group may still have members.
  const pid_t group = pid();
  // Without this check, -1 would make the kill below signal process 1, and 0 the test's own group.
  if (group <= 0) return;
  kill(-group, SIGTERM);
  if (!Eventually([this] { return !Running(); }, std::chrono::seconds(5))) {
    kill(-group, SIGKILL);
    if (child_) child_->Wait();
  }
  // What else the group started (workers, printing children) goes too.
  kill(-group, SIGKILL);
  child_.reset();
  adopted_ = -1;
}

}  // namespace orvex::test
