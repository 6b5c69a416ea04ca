#include "programs/smbprint/smbclient_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include "programs/io_common/socket_io.h"

extern char** environ;

namespace orvex::smb {
namespace {

// Room for the messages of a failure; older text is dropped first.
constexpr size_t kOutputKept = 8192;
// The descriptor number smbclient finds the credentials file under.
constexpr int kCredentialsFd = 3;

}  // namespace

io::Expected<SmbclientProcess> SmbclientProcess::Start(const std::string& program, int credentials,
                                                       const std::vector<std::string>& arguments) {
  int input[2], messages[2];
  if (pipe2(input, O_CLOEXEC) != 0) return io::TryLater(std::string("pipe: ") + std::strerror(errno));
  UniqueFd input_read(input[0]), input_write(input[1]);
  if (pipe2(messages, O_CLOEXEC) != 0) return io::TryLater(std::string("pipe: ") + std::strerror(errno));
  UniqueFd messages_read(messages[0]), messages_write(messages[1]);

  std::vector<std::string> args = {program};
  if (credentials >= 0) {
    args.insert(args.end(), {"-A", "/dev/fd/" + std::to_string(kCredentialsFd)});
  } else {
    args.push_back("-N");
  }
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char*> env;
  for (char** entry = environ; *entry; ++entry) {
    if (std::strncmp(*entry, "PASSWD=", 7) != 0 && std::strncmp(*entry, "PASSWD_FD=", 10) != 0 &&
        std::strncmp(*entry, "ORVEX_CREDENTIALS=", 18) != 0) {
      env.push_back(*entry);
    }
  }
  env.push_back(nullptr);

  SmbclientProcess process;
  process.pid_ = fork();
  if (process.pid_ < 0) return io::TryLater(std::string("fork: ") + std::strerror(errno));
  if (process.pid_ == 0) {
    // Only async-signal-safe calls from here on.
    if (credentials >= 0) {
      if (credentials == kCredentialsFd) {
        fcntl(kCredentialsFd, F_SETFD, 0);
      } else if (dup2(credentials, kCredentialsFd) < 0) {
        _exit(126);
      }
    }
    if (dup2(input_read.get(), 0) < 0 || dup2(messages_write.get(), 1) < 0 || dup2(messages_write.get(), 2) < 0) {
      _exit(126);
    }
    execve(argv[0], argv.data(), env.data());
    static const char kFailed[] = "cannot run smbclient\n";
    (void)!write(2, kFailed, sizeof kFailed - 1);
    _exit(127);
  }
  process.input_ = std::move(input_write);
  process.messages_ = std::move(messages_read);
  fcntl(process.input_.get(), F_SETFL, O_NONBLOCK);
  fcntl(process.messages_.get(), F_SETFL, O_NONBLOCK);
  return process;
}

SmbclientProcess::SmbclientProcess(SmbclientProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      input_(std::move(other.input_)),
      messages_(std::move(other.messages_)),
      output_(std::move(other.output_)) {}

SmbclientProcess::~SmbclientProcess() { Kill(); }

void SmbclientProcess::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

bool SmbclientProcess::Collect() {
  char buffer[4096];
  for (;;) {
    ssize_t n = read(messages_.get(), buffer, sizeof buffer);
    if (n > 0) {
      output_.append(buffer, static_cast<size_t>(n));
      if (output_.size() > kOutputKept) output_.erase(0, output_.size() - kOutputKept);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0;  // EAGAIN: more may come; 0: the end
  }
}

io::Status SmbclientProcess::Feed(const char* data, size_t size, std::chrono::milliseconds stall) {
  while (size > 0) {
    ssize_t n = write(input_.get(), data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return io::TryLater("smbclient stopped reading the job");
    pollfd p[2] = {{input_.get(), POLLOUT, 0}, {messages_.get(), POLLIN, 0}};
    int ready = poll(p, 2, static_cast<int>(stall.count()));
    if (ready < 0 && errno != EINTR) return io::TryLater(std::string("poll: ") + std::strerror(errno));
    if (ready == 0) {
      // Stopped now, so that it cannot go on to print a partial job.
      Kill();
      return io::TryLater("the printer took no data for " + io::Seconds(stall));
    }
    if (p[1].revents) Collect();
  }
  return io::Ok();
}

int SmbclientProcess::Finish(std::chrono::milliseconds stall) {
  input_.Reset();
  if (pid_ <= 0) return -1;
  for (;;) {
    if (!io::WaitReadable(messages_.get(), stall)) {
      Kill();
      return -1;
    }
    if (!Collect()) break;
  }
  // Its output has ended, so smbclient is ending too.
  int status = 0;
  pid_t ended;
  while ((ended = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace orvex::smb
