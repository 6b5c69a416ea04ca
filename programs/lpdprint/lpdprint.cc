// lpdprint: the package's I/O program for printers and print servers that
// take jobs by the LPD protocol (RFC 1179).
//
// The destination comes from the printer's `device` attribute, handed over
// in ORVEX_DEVICE as "host[:port]/queue" or "lpd://host[:port]/queue" (port
// 515 by default, an IPv6 address in brackets). The job on standard input
// goes to the queue as one data file, followed by its control file with the
// job's user, host and name as the filter handed them over (see
// io_common/job_identity.h). A server that drops
// the connection before it has acknowledged the control file never sees a
// complete job, so status 0 means the server has all of it. Each command
// and the server's whole answer to it end within the timeout
// (ORVEX_TIMEOUT), also when the server trickles its words; the job's data
// goes out as fast as the server takes it, each write bounded by the
// timeout. Exit statuses: see io_common/outcome.h.
//
// Run as root, lpdprint connects from a port below 1024, as classic LPD
// servers demand; as any other user it uses an ordinary port, which such a
// server refuses by hanging up (said in the message).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "programs/io_common/connect.h"
#include "programs/io_common/job_identity.h"
#include "programs/io_common/patience.h"
#include "programs/io_common/progress.h"
#include "programs/io_common/retry.h"
#include "programs/io_common/say.h"
#include "programs/io_common/socket_io.h"
#include "programs/lpdprint/control_file.h"
#include "programs/lpdprint/job_file.h"
#include "programs/lpdprint/lpd_reply.h"

namespace orvex::lpd {
namespace {

struct Destination {
  io::Endpoint server;
  std::string queue;
};

std::optional<Destination> LpdDestination(const char* device) {
  if (!device) return std::nullopt;
  std::string_view text = device;
  if (text.starts_with("lpd://")) text.remove_prefix(6);
  // The queue follows the first slash after the host (which may be an
  // IPv6 address in brackets).
  size_t host_end = text.starts_with('[') ? text.find(']') : 0;
  size_t slash = text.find('/', host_end == std::string_view::npos ? 0 : host_end);
  if (slash == std::string_view::npos) return std::nullopt;
  std::optional<io::Endpoint> server = io::ParseEndpoint(text.substr(0, slash), "515");
  std::string queue(text.substr(slash + 1));
  while (!queue.empty() && queue.back() == '/') queue.pop_back();
  if (!server || queue.empty()) return std::nullopt;
  for (char c : queue) {
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f || c == '/') return std::nullopt;
  }
  return Destination{*server, queue};
}

bool FromReservedPort(int fd) {
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return false;
  uint16_t port = local.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&local)->sin6_port
                                                : reinterpret_cast<sockaddr_in*>(&local)->sin_port;
  return ntohs(port) < 1024;
}

// One connection to the server: commands, their answers, and the job's data.
class Session {
 public:
  Session(int fd, std::string server, std::chrono::milliseconds wait)
      : fd_(fd), server_(std::move(server)), wait_(wait), reserved_port_(FromReservedPort(fd)) {}

  // Sends `bytes` and waits for the server's answer to `step`.
  Status Exchange(const std::string& bytes, Step step) {
    Status sent = io::SendAll(fd_, bytes.data(), bytes.size(), wait_);
    if (!sent.ok()) return Status::TryLater(server_ + ": " + sent.message());
    return Answer(step);
  }

  // The job's bytes straight from its file to the socket, then the zero
  // byte that ends a file, and the server's answer.
  Status SendJob(const JobFile& job, io::Progress* progress) {
    off_t offset = job.offset;
    uint64_t left = job.size;
    while (left > 0) {
      ssize_t n = sendfile(fd_, job.fd, &offset, std::min<uint64_t>(left, 1 << 30));
      if (n > 0) {
        left -= static_cast<uint64_t>(n);
        progress->Add(static_cast<uint64_t>(n));
      } else if (n == 0) {
        return Cut(progress->total(), "the job's file ended early");
      } else if (errno == EAGAIN) {
        if (!io::WaitWritable(fd_, wait_)) {
          return Cut(progress->total(), errno == ETIMEDOUT ? "the server took no data for " + io::Seconds(wait_)
                                                           : std::strerror(errno));
        }
      } else if (errno != EINTR) {
        return Cut(progress->total(), std::strerror(errno));
      }
    }
    return Exchange(std::string(1, '\0'), Step::kFileData);
  }

 private:
  Status Cut(uint64_t sent, const std::string& why) {
    return Status::TryLater("sending to " + server_ + " after " + std::to_string(sent) + " bytes: " + why);
  }

  Status Answer(Step step) { return ReadAnswer(fd_, step, server_, reserved_port_, wait_); }

  int fd_;
  std::string server_;
  std::chrono::milliseconds wait_;
  bool reserved_port_;
};

int Run() {
  Result<io::Patience> patience = io::PatienceFromEnvironment();
  if (!patience.ok()) return io::Finish(patience.status());
  std::optional<Destination> destination = LpdDestination(std::getenv("ORVEX_DEVICE"));
  if (!destination) {
    return io::Finish(Status::Never("no usable destination: set the printer's device attribute to host[:port]/queue"));
  }
  const JobIdentity identity = io::DeliveryJobIdentity();
  const std::string server = destination->queue + "@" + destination->server.ToString();

  Result<JobFile> job = JobFileFrom(0);
  if (!job.ok()) return io::Finish(job.status());
  // A server that refuses the job before it has any of it (busy, queue
  // stopped, no room) is waited for as one that cannot be reached.
  UniqueFd connection;
  Status accepted = io::Retry(patience.value(), [&](std::chrono::milliseconds wait) -> io::TryResult {
    io::TryResult failed =
        io::ConnectOnce(destination->server, wait, io::SourcePort::kReservedWhenPermitted, &connection);
    if (failed) return failed;
    Status taken = Session(connection.get(), server, wait).Exchange("\x02" + destination->queue + "\n", Step::kQueue);
    if (taken.ok()) return std::nullopt;
    connection.Reset();
    return io::TryFailure{taken, taken.code() == StatusCode::kTryLater};
  });
  if (!accepted.ok()) return io::Finish(accepted);

  Session session(connection.get(), server, patience.value().timeout);
  const JobFiles files = JobFileNames(static_cast<int>(getpid()), identity.host);
  const std::string control = ControlFile(identity, files);
  io::Progress progress(server);
  Status done =
      session.Exchange("\x03" + std::to_string(job.value().size) + " " + files.data + "\n", Step::kFileHeader);
  if (done.ok()) done = session.SendJob(job.value(), &progress);
  if (done.ok()) {
    done = session.Exchange("\x02" + std::to_string(control.size()) + " " + files.control + "\n", Step::kFileHeader);
  }
  if (done.ok()) done = session.Exchange(control + '\0', Step::kFileData);
  if (!done.ok()) return io::Finish(done);
  io::Say("delivered %llu bytes to %s as job %s", static_cast<unsigned long long>(progress.total()),
          server.c_str(), files.control.substr(3, 3).c_str());
  return 0;
}

}  // namespace
}  // namespace orvex::lpd

int main(int, char** argv) {
  // A printer that hangs up must be a failure to report, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  orvex::io::SetProgramName(argv[0]);
  return orvex::lpd::Run();
}
