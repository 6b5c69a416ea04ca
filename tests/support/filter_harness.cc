/*
 * Runs the built filter in a temporary root and gathers what it leaves. Run and Start both build
 * the command line with Command and pass it to Launch, which sends output and errors to files;
 * Collect waits for the end and reads them back. Run takes its input from a file and waits, while
 * Start returns a RunningFilter whose pipe the test writes until Finish. Runs of one root share
 * file names and the log socket, so they must not overlap.
 */
#include "tests/support/filter_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

namespace orvex::test {
namespace fs = std::filesystem;

LoopbackPrinter::LoopbackPrinter(size_t read_limit) : read_limit_(read_limit) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // sin_port is 0, so bind picks a free port, and getsockname writes it back into `address` for
  // port_ below.
  if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || listen(fd_, 1) != 0) {
    throw std::runtime_error("loopback listener");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

LoopbackPrinter::~LoopbackPrinter() {
  // A test that never connected must not leave the thread in accept().
  shutdown(fd_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  close(fd_);
}

const std::string& LoopbackPrinter::Received() {
  // received_ belongs to the thread until this join. The wait includes accept(), so call this once
  // something has connected or surely will.
  if (thread_.joinable()) thread_.join();
  return received_;
}

void LoopbackPrinter::Serve() {
  int connection = accept(fd_, nullptr, nullptr);
  if (connection < 0) return;
  char buffer[65536];
  while (received_.size() < read_limit_) {
    // Never asks for more than the limit leaves: with a limit of 100000 and 65536 bytes in, the
    // next read takes at most 34464.
    ssize_t n = read(connection, buffer, std::min(sizeof buffer, read_limit_ - received_.size()));
    if (n <= 0) break;
    received_.append(buffer, static_cast<size_t>(n));
  }
  close(connection);
}

bool CanIsolatePrintcap() {
  // -1 means not probed yet, so the shell command runs at most once for a settled answer. The file
  // must exist because a bind mount needs a target.
  static int answer = -1;
  if (answer < 0) {
    answer = geteuid() == 0 && access("/etc/printcap", F_OK) == 0 &&
             std::system("unshare --mount --propagation private true >/dev/null 2>&1") == 0;
  }
  return answer == 1;
}

FilterRoot::FilterRoot() {
  fs::create_directories(Path("filters"));
  fs::create_directories(Path("data"));
  fs::create_directories(Path("backends"));
  fs::create_symlink(ORVEX_CUPS_MODULE, Path("backends/orvex-cups.so"));
  // Command binds this file over /etc/printcap, so it has to exist even when Configure is never
  // called.
  Write("printcap", "");
}

void FilterRoot::Write(const std::string& relative, const std::string& content, int mode) const {
  std::string path = Path(relative);
  fs::create_directories(fs::path(path).parent_path());
  WriteFile(path, content, static_cast<mode_t>(mode));
}

std::string FilterRoot::Read(const std::string& relative) const { return ReadFile(Path(relative)); }

void FilterRoot::Configure(const std::string& system, const std::string& body,
                           const std::string& printcap) {
  Write("printcap", printcap);
  // The arguments go in unescaped, so `system` must fit an XML attribute and `body` must be
  // well-formed elements.
  Write("orvexprint.cfg",
        "<?xml version=\"1.0\"?>\n<orvex root=\"" + dir() + "\" system=\"" + system + "\">\n" +
            "  <option name=\"printcap\" value=\"" + Path("printcap") + "\"/>\n" +
            "  <option name=\"lpq\" value=\"/bin/true\"/>\n" + body + "</orvex>\n");
}

void FilterRoot::InstallRealPstops() const {
  fs::copy_file(ORVEX_PSTOPS, Path("filters/pstops"), fs::copy_options::overwrite_existing);
}

void FilterRoot::InstallRecorder(const std::string& program) const {
  // For "filters/pstops" the record is filters/pstops.args. The script empties it first, so a run
  // replaces the last record and one without arguments leaves an empty file.
  std::string record = Path(program + ".args");
  Write(program,
        "#!/bin/sh\n: > '" + record + "'\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record +
            "'; done\nexec cat\n",
        0755);
}

void FilterRoot::InstallBanners() const {
  for (const char* name : {"standard", "confidential"}) {
    fs::copy_file(std::string(ORVEX_SOURCE_DIR) + "/data/" + name, Path(std::string("data/") + name),
                  fs::copy_options::overwrite_existing);
  }
}

FilterRoot::~FilterRoot() {
  if (log_socket_ >= 0) close(log_socket_);
}

void FilterRoot::CaptureSystemLog() {
  // A second call keeps the socket already bound; binding the same path again would fail.
  if (log_socket_ >= 0) return;
  log_socket_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = Path("log.sock");
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  if (log_socket_ < 0 || bind(log_socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("system log socket");
  }
  fs::create_directories(Path(".dev"));
}

std::string FilterRoot::DrainSystemLog() const {
  std::string log;
  char message[8192];
  for (;;) {
    // MSG_DONTWAIT ends the loop when no message is queued. Collect calls this after the filter
    // has ended, so its own messages are already waiting.
    ssize_t n = recv(log_socket_, message, sizeof message, MSG_DONTWAIT);
    if (n < 0) break;
    // "<priority>Mon dd hh:mm:ss OPP[pid]: text"
    std::string_view text(message, static_cast<size_t>(n));
    // "<11>Jan  2 03:04:05 OPP[7]: done" becomes "done"; a message without "]: " is kept whole.
    size_t start = text.find("]: ");
    text.remove_prefix(start == std::string_view::npos ? 0 : start + 3);
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    log.append(text).push_back('\n');
  }
  return log;
}

std::vector<std::string> FilterRoot::Command(const std::vector<std::string>& args) const {
  std::vector<std::string> command;
  if (CanIsolatePrintcap()) {
    // $0 is the root's printcap, the word passed right after the script. Exiting with 126 when the
    // mount fails keeps the filter from running with the machine's own printcap.
    std::string script = "mount --bind \"$0\" /etc/printcap || exit 126\n";
    if (log_socket_ >= 0) {
      // A /dev of the run's own: the devices the filter and its programs
      // use, and /dev/log bound to the test's socket.
      const std::string saved = Path(".dev");
      // The real /dev is bound to .dev before the tmpfs hides it, because the devices are then
      // bound from there, each onto an empty file as its mount point. With set -e a failed step
      // ends the script before the filter starts.
      script +=
          "set -e\nmount --bind /dev '" + saved + "'\nmount -t tmpfs -o mode=755 orvexdev /dev\n"
          "for n in null zero full random urandom tty; do : > /dev/$n; mount --bind '" + saved +
          "'/$n /dev/$n; done\n"
          "ln -s /proc/self/fd /dev/fd\nln -s fd/0 /dev/stdin\nln -s fd/1 /dev/stdout\nln -s fd/2 /dev/stderr\n"
          ": > /dev/log\nmount --bind '" + Path("log.sock") + "' /dev/log\numount -l '" + saved + "'\n";
    }
    // exec replaces the shell, so without a prefix the pid the test holds becomes the filter's.
    script += "exec \"$@\"";
    command = {"unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", script, Path("printcap")};
  }
  // In the isolated case these words follow $0 and so become the script's $@. The prefix comes
  // before the filter and receives it as arguments.
  command.insert(command.end(), prefix_.begin(), prefix_.end());
  command.push_back(ORVEX_FILTER);
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

RunningProgram FilterRoot::Launch(std::vector<std::string> command, int input, int limit,
                                  bool own_process_group, const std::map<std::string, std::string>& env,
                                  const std::string& output_path) const {
  std::map<std::string, std::string> settings{{"ORVEX_CONFIG", Path("orvexprint.cfg")}};
  for (const auto& [name, value] : env) settings[name] = value;
  const std::string program = command.front();
  command.erase(command.begin());
  return RunningProgram({.program = program,
                         .args = std::move(command),
                         .drop = {"PRINTER", "PRINTCAP_ENTRY"},
                         .env = std::move(settings),
                         .input_fd = input,
                         .out = ProgramOutput::File(output_path),
                         .err = ProgramOutput::File(Path("run.err")),
                         .limit = std::chrono::seconds(limit),
                         .own_process_group = own_process_group});
}

FilterResult FilterRoot::Collect(RunningProgram& program, const std::string& output_path) const {
  FilterResult result;
  // Finish comes first, since the files and the log are complete only once the program has ended.
  result.status = program.Finish().status;
  // Output sent to a path of the caller's choice is not read back, and `out` stays empty.
  if (output_path == Path("run.out")) result.out = ReadFile(output_path);
  result.err = ReadFile(Path("run.err"));
  if (log_socket_ >= 0) result.log = DrainSystemLog();
  return result;
}

FilterResult FilterRoot::Run(const std::vector<std::string>& args, const std::string& input,
                             const std::map<std::string, std::string>& env,
                             const std::string& output_path) const {
  // Input from a file lets the filter stop reading at any point without blocking the test on a
  // full pipe.
  Write("run.in", input);
  const std::string out_path = output_path.empty() ? Path("run.out") : output_path;
  UniqueFd in(open(Path("run.in").c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) throw std::runtime_error("run.in");
  // The time limit ends the stages and programs the filter started too.
  RunningProgram program = Launch(Command(args), in.get(), time_limit_, time_limit_ > 0, env, out_path);
  return Collect(program, out_path);
}

RunningFilter FilterRoot::Start(const std::vector<std::string>& args,
                                const std::map<std::string, std::string>& env,
                                const std::string& output_path) const {
  int input[2];
  // Close-on-exec keeps the write end from the filter; holding a copy, it would never see its
  // input end when Finish closes this one.
  if (pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  UniqueFd read_end(input[0]);
  UniqueFd write_end(input[1]);
  const std::string out_path = output_path.empty() ? Path("run.out") : output_path;
  // A filter left waiting on its pipe could hang the test, so a limit applies here even when none
  // was set.
  const int limit = time_limit_ > 0 ? time_limit_ : 60;
  RunningProgram program = Launch(Command(args), read_end.get(), limit, false, env, out_path);
  return RunningFilter(*this, std::move(program), std::move(write_end), out_path);
}

// Only a pointer to `root` is kept, so the root must outlive this object.
RunningFilter::RunningFilter(const FilterRoot& root, RunningProgram program, UniqueFd input,
                             std::string output_path)
    : root_(&root),
      program_(std::move(program)),
      input_(std::move(input)),
      output_path_(std::move(output_path)) {}

bool RunningFilter::Feed(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // A pipe may take only part of the bytes, so writing goes on from `done`; it blocks while the
    // pipe is full.
    ssize_t n = write(input_.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

FilterResult RunningFilter::Finish() {
  // Closing the pipe first lets the filter see the end of its input; otherwise both sides would
  // wait until the time limit.
  input_.Reset();
  return root_->Collect(program_, output_path_);
}

}  // namespace orvex::test
