// A server program that a test starts in the background, in a process
// group of its own, and ends with everything it started: on Stop() or when
// the object goes, also when the test fails. It is started as every child
// is, through Subprocess.
#ifndef ORVEX_TESTS_SUPPORT_DAEMON_PROCESS_H_
#define ORVEX_TESTS_SUPPORT_DAEMON_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/eventually.h"
#include "util/subprocess.h"

namespace orvex::test {

class DaemonProcess {
 public:
  DaemonProcess() = default;
  ~DaemonProcess() { Stop(); }
  DaemonProcess(const DaemonProcess&) = delete;
  DaemonProcess& operator=(const DaemonProcess&) = delete;

  // Starts `argv` with standard input from /dev/null, its output appended
  // to `log`, and `env` added to the environment. False when no process
  // could be made.
  bool Start(const std::vector<std::string>& argv, const std::string& log,
             const std::map<std::string, std::string>& env = {});
  // Adopts a process that daemonized itself and leads its own group.
  void Adopt(pid_t group_leader) { adopted_ = group_leader; }

  // Whether the started process still runs.
  bool Running();
  // SIGTERM to the whole group, SIGKILL after a few seconds.
  void Stop();

  pid_t pid() const { return child_ ? child_->pid() : adopted_; }

 private:
  std::optional<Subprocess> child_;
  pid_t adopted_ = -1;
};

}  // namespace orvex::test

#endif  // ORVEX_TESTS_SUPPORT_DAEMON_PROCESS_H_
