/*
 * Runs smbclient as a child with two pipes, one for the job and one for its messages. Start builds
 * the arguments, environment and pipes, Feed is called once per block, and Finish closes the input
 * and collects the exit status. Feed reads messages whenever the input is full, because a child
 * blocked on a full message pipe would stop taking the job. process_ is emptied once the child is
 * done with, and Kill relies on that to do nothing later.
 */
#include "programs/smbprint/smbclient_process.h"

#include <fcntl.h>
#include <poll.h>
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

Result<SmbclientProcess> SmbclientProcess::Start(const std::string& program, int credentials,
                                                 const std::vector<std::string>& arguments) {
  std::vector<std::string> args = {program};
  ChildStdio stdio;
  if (credentials >= 0) {
    // A copy, so the caller keeps its own descriptor. The 3 asks for a number above the child's
    // standard streams, 0 to 2.
    UniqueFd copy(fcntl(credentials, F_DUPFD_CLOEXEC, 3));
    if (!copy) return Status::TryLater(std::string("dup: ") + std::strerror(errno));
    stdio.extra.push_back({kCredentialsFd, std::move(copy)});
    args.insert(args.end(), {"-A", "/dev/fd/" + std::to_string(kCredentialsFd)});
  } else {
    args.push_back("-N");
  }
  args.insert(args.end(), arguments.begin(), arguments.end());
  stdio.environment.emplace();
  for (char** entry = environ; *entry; ++entry) {
    if (std::strncmp(*entry, "PASSWD=", 7) != 0 && std::strncmp(*entry, "PASSWD_FD=", 10) != 0 &&
        std::strncmp(*entry, "ORVEX_CREDENTIALS=", 18) != 0) {
      stdio.environment->emplace_back(*entry);
    }
  }
  int messages[2];
  if (pipe2(messages, O_CLOEXEC) != 0) return Status::TryLater(std::string("pipe: ") + std::strerror(errno));
  UniqueFd messages_read(messages[0]);
  UniqueFd messages_write(messages[1]);
  // Standard output and standard error share one pipe, so the messages form one stream. Each
  // stream takes over a descriptor of its own, hence the duplicate.
  UniqueFd error_write(fcntl(messages_write.get(), F_DUPFD_CLOEXEC, 3));
  if (!error_write) return Status::TryLater(std::string("dup: ") + std::strerror(errno));
  stdio.in = ChildStream::Pipe();
  stdio.out = ChildStream::From(std::move(messages_write));
  stdio.err = ChildStream::From(std::move(error_write));

  SmbclientProcess process;
  process.process_ = Subprocess::Start(program, args, std::move(stdio));
  if (!process.process_) return Status::TryLater("cannot start smbclient");
  process.input_ = process.process_->TakePipe(0);
  process.messages_ = std::move(messages_read);
  // Without this, Feed would hang in write on a full pipe, and Collect in read once the messages
  // so far are taken.
  fcntl(process.input_.get(), F_SETFL, O_NONBLOCK);
  fcntl(process.messages_.get(), F_SETFL, O_NONBLOCK);
  return process;
}

SmbclientProcess::~SmbclientProcess() { Kill(); }

void SmbclientProcess::Kill() {
  if (!process_) return;
  process_->Signal(SIGKILL);
  process_.reset();
}

bool SmbclientProcess::Collect() {
  char buffer[4096];
  for (;;) {
    ssize_t n = read(messages_.get(), buffer, sizeof buffer);
    if (n > 0) {
      output_.append(buffer, static_cast<size_t>(n));
      // With 8000 bytes held, a read of 4096 makes 12096, and the oldest 3904 go.
      if (output_.size() > kOutputKept) output_.erase(0, output_.size() - kOutputKept);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0;  // EAGAIN: more may come; 0: the end
  }
}

Status SmbclientProcess::Feed(const char* data, size_t size, std::chrono::milliseconds stall) {
  while (size > 0) {
    ssize_t n = write(input_.get(), data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A smbclient that has ended gives EPIPE here, provided SIGPIPE is ignored, as smbprint's main
    // does.
    if (n < 0 && errno != EAGAIN) return Status::TryLater("smbclient stopped reading the job");
    pollfd p[2] = {{input_.get(), POLLOUT, 0}, {messages_.get(), POLLIN, 0}};
    int ready = poll(p, 2, static_cast<int>(stall.count()));
    if (ready < 0 && errno != EINTR) return Status::TryLater(std::string("poll: ") + std::strerror(errno));
    if (ready == 0) {
      // Stopped now, so that it cannot go on to print a partial job.
      Kill();
      // Kill has emptied process_, so a Finish after this returns -1 without waiting.
      return Status::TryLater("the printer took no data for " + io::Seconds(stall));
    }
    if (p[1].revents) Collect();
  }
  return Status::Ok();
}

int SmbclientProcess::Finish(std::chrono::milliseconds stall) {
  // The end of its input is how smbclient learns that the job is complete.
  input_.Reset();
  if (!process_) return -1;
  for (;;) {
    if (!io::WaitReadable(messages_.get(), stall)) {
      Kill();
      return -1;
    }
    if (!Collect()) break;
  }
  // Its output has ended, so smbclient is ending too.
  const ExitStatus status = process_->Wait();
  process_.reset();
  // A smbclient ended by a signal has no exit code and counts as -1 too.
  return status.exited() ? status.code() : -1;
}

}  // namespace orvex::smb
