// A private BSD lpd (Debian's lpr package) on 127.0.0.1 for tests.
//
// The daemon runs in a mount namespace of its own: /etc is an overlay that
// adds the test's printcap and hosts.lpd (letting the local host in), and
// /dev, /run and /var/spool/lpd are private directories, so neither the
// machine's queues nor another lpd are touched. Each queue prints, without
// a filter, into a file of its own. Only root can do this: SkipReason()
// says why a test cannot.
#ifndef ORVEX_TESTS_SUPPORT_LPD_SERVER_H_
#define ORVEX_TESTS_SUPPORT_LPD_SERVER_H_

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/daemon_process.h"
#include "tests/support/temp_dir.h"

namespace orvex::test {

class LpdServer {
 public:
  LpdServer() = default;
  ~LpdServer() { daemon_.Stop(); }

  static std::string SkipReason();

  // False (with error() set) when the daemon did not come up. Without
  // `let_local_host_in`, hosts.lpd names no host and every job is refused.
  bool Start(const std::vector<std::string>& queues, bool let_local_host_in = true);

  int port() const { return port_; }
  const std::string& error() const { return error_; }
  // Where `queue` prints to.
  std::string OutputPath(const std::string& queue) const { return dir_->Path("out." + queue); }
  // The spool directory of `queue`.
  std::string SpoolPath(const std::string& queue) const { return dir_->Path("spool/" + queue); }

  // Runs `argv` (lpq, lpc, lpr) in the daemon's namespace, where it sees the
  // daemon's printcap and spool; its output, and its exit status in *status.
  std::string RunInside(const std::vector<std::string>& argv, int* status = nullptr) const;

  // Waits until `queue` has printed `size` bytes and has nothing left to
  // print; what it printed.
  std::string WaitPrinted(const std::string& queue, size_t size,
                          std::chrono::seconds limit = std::chrono::seconds(60)) const;

 private:
  std::unique_ptr<TempDir> dir_;
  DaemonProcess daemon_;
  int port_ = 0;
  std::string error_;
};

}  // namespace orvex::test

#endif  // ORVEX_TESTS_SUPPORT_LPD_SERVER_H_
