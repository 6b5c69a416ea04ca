#include "tests/support/daemon_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace orvex::test {
namespace {

// Whether `pid` is gone or only a zombie that its parent has yet to reap.
bool Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

}  // namespace

bool DaemonProcess::Start(const std::vector<std::string>& argv, const std::string& log,
                          const std::map<std::string, std::string>& env) {
  // Everything the child needs is made here: a test may have threads, and a
  // child that allocates after fork can hang on a lock one of them held.
  std::vector<std::string> entries;
  for (char** entry = environ; *entry; ++entry) {
    std::string text(*entry);
    if (!env.contains(text.substr(0, text.find('=')))) entries.push_back(std::move(text));
  }
  for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
  std::vector<char*> envp, args;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  pid_ = fork();
  if (pid_ == 0) {
    setpgid(0, 0);
    dup2(null, 0);
    dup2(out, 1);
    dup2(out, 2);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  close(null);
  close(out);
  if (pid_ < 0) return false;
  // The group exists before the first Stop() can signal it.
  setpgid(pid_, pid_);
  return true;
}

bool DaemonProcess::Running() {
  if (pid_ <= 0) return false;
  if (!adopted_) {
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    return true;
  }
  return !Ended(pid_);
}

void DaemonProcess::Stop() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGTERM);
  auto gone = [this] {
    if (!adopted_) return waitpid(pid_, nullptr, WNOHANG) == pid_;
    return Ended(pid_);
  };
  if (!Eventually(gone, std::chrono::seconds(5))) {
    kill(-pid_, SIGKILL);
    if (!adopted_) waitpid(pid_, nullptr, 0);
  }
  // What else the group started (workers, printing children) goes too.
  kill(-pid_, SIGKILL);
  pid_ = -1;
}

}  // namespace orvex::test
