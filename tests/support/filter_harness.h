// Runs the built opp-filter the way a spooler does, in a temporary package
// root of the test's own: configuration, printcap, filters/ programs,
// data/ banners and the built CUPS module in backends/. The machine's /etc/printcap is hidden behind the test's own
// in a private mount namespace, so a print server's queues never leak in.
#ifndef ORVEX_TESTS_SUPPORT_FILTER_HARNESS_H_
#define ORVEX_TESTS_SUPPORT_FILTER_HARNESS_H_

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "util/unique_fd.h"

namespace orvex::test {

struct FilterResult {
  int status = -1;  // StatusNumber (program_run.h) of the filter's end
  std::string out;
  std::string err;
  // What the filter sent to the system log, a line per message, when the
  // root captures it (FilterRoot::CaptureSystemLog).
  std::string log;
};

class FilterRoot;

// A filter started with a pipe on its standard input that the test writes,
// so that a fault can strike mid-job.
class RunningFilter {
 public:
  RunningFilter(RunningFilter&& other) noexcept = default;
  RunningFilter& operator=(RunningFilter&&) = delete;

  // A filter that was never finished is killed when this goes.
  pid_t pid() const { return program_.pid(); }
  // Writes `bytes` to the filter's standard input; false once it has stopped
  // reading.
  bool Feed(const std::string& bytes);
  // Ends the input and waits for the filter (killed after the root's time
  // limit, or 60 s without one).
  FilterResult Finish();

 private:
  friend class FilterRoot;
  RunningFilter(const FilterRoot& root, RunningProgram program, UniqueFd input, std::string output_path);
  const FilterRoot* root_;
  RunningProgram program_;
  UniqueFd input_;
  std::string output_path_;
};

class FilterRoot {
 public:
  FilterRoot();
  ~FilterRoot();
  FilterRoot(const FilterRoot&) = delete;
  FilterRoot& operator=(const FilterRoot&) = delete;

  const std::string& dir() const { return dir_.path(); }
  std::string Path(const std::string& relative) const { return dir_.Path(relative); }

  void Write(const std::string& relative, const std::string& content, int mode = 0644) const;
  std::string Read(const std::string& relative) const;

  // A configuration for `system` with the given extra XML inside the root
  // element, a printcap of `printcap` in the root, and `lpq` set to a
  // program that lists nothing.
  void Configure(const std::string& system, const std::string& body, const std::string& printcap);

  // filters/pstops: the package's real stage.
  void InstallRealPstops() const;
  // filters/pstops (or any program): a script that records its arguments,
  // one per line, in `name`.args, and then copies its input unchanged.
  void InstallRecorder(const std::string& program) const;
  // The package's banner templates into data/.
  void InstallBanners() const;

  // Bounds each later Run: a filter still running after `seconds` is killed,
  // with whatever it started, and its run reports status KilledBy(SIGKILL).
  void SetTimeLimit(int seconds) { time_limit_ = seconds; }

  // Runs each later opp-filter through `prefix` (a command that ends by
  // executing its arguments, such as a shell closing a descriptor first).
  void SetCommandPrefix(std::vector<std::string> prefix) { prefix_ = std::move(prefix); }

  // Each later run gets a /dev of its own in its private mount namespace,
  // whose /dev/log is a socket of the test's: the filter's reports, which go
  // to the system log, come back in FilterResult::log. Needs
  // CanIsolatePrintcap().
  void CaptureSystemLog();

  // Runs opp-filter with `args` (argument 0 is added), `input` on standard
  // input, and the environment variables in `env` set (an empty value
  // unsets). `output_path`, when given, becomes standard output.
  FilterResult Run(const std::vector<std::string>& args, const std::string& input,
                   const std::map<std::string, std::string>& env = {},
                   const std::string& output_path = "") const;

  // Starts opp-filter as Run does, with standard input a pipe that the
  // test writes through the result. Without a command prefix the filter's
  // pid is the one returned.
  RunningFilter Start(const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env = {},
                      const std::string& output_path = "") const;

 private:
  friend class RunningFilter;
  // The command that runs opp-filter with `args`.
  std::vector<std::string> Command(const std::vector<std::string>& args) const;
  // Starts `command` with `input` as standard input, finished within
  // `limit` seconds (0: no limit).
  RunningProgram Launch(std::vector<std::string> command, int input, int limit, bool own_process_group,
                        const std::map<std::string, std::string>& env, const std::string& output_path) const;
  // What a finished run left: its status, its output when that went to
  // run.out, its standard error and its reports.
  FilterResult Collect(RunningProgram& program, const std::string& output_path) const;
  std::string DrainSystemLog() const;

  TempDir dir_;
  int time_limit_ = 0;
  std::vector<std::string> prefix_;
  int log_socket_ = -1;
};

// A printer on a raw TCP socket: a one-connection listener on 127.0.0.1
// that keeps what it receives, or hangs up after `read_limit` bytes.
class LoopbackPrinter {
 public:
  explicit LoopbackPrinter(size_t read_limit = SIZE_MAX);
  ~LoopbackPrinter();
  LoopbackPrinter(const LoopbackPrinter&) = delete;
  LoopbackPrinter& operator=(const LoopbackPrinter&) = delete;

  int port() const { return port_; }
  // Waits for the connection to end and returns what arrived.
  const std::string& Received();

 private:
  void Serve();

  size_t read_limit_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string received_;
};

// Whether runs can hide /etc/printcap (root and a working unshare); the
// tests that need it skip with this reason otherwise.
bool CanIsolatePrintcap();

}  // namespace orvex::test

#endif  // ORVEX_TESTS_SUPPORT_FILTER_HARNESS_H_
