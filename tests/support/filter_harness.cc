#include "tests/support/filter_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace orvex::test {
namespace fs = std::filesystem;

LoopbackPrinter::LoopbackPrinter(size_t read_limit) : read_limit_(read_limit) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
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
  if (thread_.joinable()) thread_.join();
  return received_;
}

void LoopbackPrinter::Serve() {
  int connection = accept(fd_, nullptr, nullptr);
  if (connection < 0) return;
  char buffer[65536];
  while (received_.size() < read_limit_) {
    ssize_t n = read(connection, buffer, std::min(sizeof buffer, read_limit_ - received_.size()));
    if (n <= 0) break;
    received_.append(buffer, static_cast<size_t>(n));
  }
  close(connection);
}

bool CanIsolatePrintcap() {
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
  Write("orvexprint.cfg",
        "<?xml version=\"1.0\"?>\n<orvex root=\"" + dir() + "\" system=\"" + system + "\">\n" +
            "  <option name=\"printcap\" value=\"" + Path("printcap") + "\"/>\n" +
            "  <option name=\"lpq\" value=\"/bin/true\"/>\n" + body + "</orvex>\n");
}

void FilterRoot::InstallRealPstops() const {
  fs::copy_file(ORVEX_PSTOPS, Path("filters/pstops"), fs::copy_options::overwrite_existing);
}

void FilterRoot::InstallRecorder(const std::string& program) const {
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

FilterResult FilterRoot::Run(const std::vector<std::string>& args, const std::string& input,
                             const std::map<std::string, std::string>& env,
                             const std::string& output_path) const {
  Write("run.in", input);
  std::string out_path = output_path.empty() ? Path("run.out") : output_path;
  std::string err_path = Path("run.err");

  std::vector<std::string> command;
  if (CanIsolatePrintcap()) {
    command = {"unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
               "mount --bind \"$0\" /etc/printcap && exec \"$@\"", Path("printcap")};
  }
  if (time_limit_ > 0) {
    command.insert(command.begin(), {"timeout", "--signal=KILL", std::to_string(time_limit_)});
  }
  command.insert(command.end(), prefix_.begin(), prefix_.end());
  command.push_back(ORVEX_FILTER);
  command.insert(command.end(), args.begin(), args.end());

  pid_t child = fork();
  if (child == 0) {
    for (const char* name : {"PRINTER", "PRINTCAP_ENTRY"}) unsetenv(name);
    setenv("ORVEX_CONFIG", Path("orvexprint.cfg").c_str(), 1);
    for (const auto& [name, value] : env) {
      if (value.empty()) unsetenv(name.c_str());
      else setenv(name.c_str(), value.c_str(), 1);
    }
    int in = open(Path("run.in").c_str(), O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    for (std::string& arg : command) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  FilterResult result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  // timeout(1) reports the child it killed as 128 + the signal.
  if (time_limit_ > 0 && result.status == 128 + SIGKILL) result.status = 1000 + SIGKILL;
  if (output_path.empty()) result.out = ReadFile(out_path);
  result.err = ReadFile(err_path);
  return result;
}

}  // namespace orvex::test
