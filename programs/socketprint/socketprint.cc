// socketprint: the package's I/O program for printers reached over a raw
// TCP socket (AppSocket/JetDirect, port 9100 by default).
//
// The filter starts it with the job on standard input and its own spooler
// arguments; the destination comes from the printer's `device` attribute,
// which the filter hands over in ORVEX_DEVICE as "host[:port]" or
// "socket://host[:port]". The job is sent byte for byte; the program then
// half-closes the connection and waits until the printer closes its side,
// so that status 0 means the printer has the whole job. A printer that
// keeps the connection open counts as having the job when, after the
// timeout, its end has acknowledged every byte. Exit statuses: see
// io_common/outcome.h.
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "programs/io_common/connect.h"
#include "programs/io_common/endpoint.h"
#include "programs/io_common/patience.h"
#include "programs/io_common/progress.h"
#include "programs/io_common/say.h"
#include "programs/io_common/socket_io.h"

namespace orvex::io {
namespace {

constexpr size_t kBlock = 256 * 1024;

std::optional<Endpoint> SocketDestination(const char* device) {
  if (!device) return std::nullopt;
  std::string_view text = device;
  if (text.starts_with("socket://")) text.remove_prefix(9);
  while (text.ends_with('/')) text.remove_suffix(1);
  return ParseEndpoint(text, "9100");
}

// Reads up to `buffer.size()` bytes of the job; 0 at its end.
Result<size_t> ReadJob(std::vector<char>& buffer) {
  for (;;) {
    ssize_t n = read(0, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return Status::TryLater(std::string("reading the job: ") + std::strerror(errno));
  }
}

// Bytes the printer has not acknowledged yet (the half-close included).
int Unacknowledged(int fd) {
  int pending = 0;
  return ioctl(fd, SIOCOUTQ, &pending) == 0 ? pending : -1;
}

// After the half-close: the printer has the job once it closes its side
// with every byte acknowledged, or, for printers that keep the line open,
// once every byte is acknowledged and nothing more happens for `wait`.
Status AwaitPrinter(int fd, const std::string& printer, std::chrono::milliseconds wait) {
  char discard[4096];
  for (;;) {
    if (!WaitReadable(fd, wait)) {
      int pending = Unacknowledged(fd);
      if (pending == 0) return Status::Ok();
      return Status::TryLater(printer + " stopped reading: " + std::to_string(pending) +
                              " bytes of the job not taken after " + Seconds(wait));
    }
    ssize_t n = recv(fd, discard, sizeof discard, 0);
    if (n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN))) continue;
    if (n < 0) return Status::TryLater(printer + " dropped the connection: " + std::strerror(errno));
    break;
  }
  // Closed: whatever it did not take yet, it never will.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (int pending; (pending = Unacknowledged(fd)) != 0;) {
    if (pending < 0 || std::chrono::steady_clock::now() > deadline) {
      return Status::TryLater(printer + " closed the connection before taking the whole job");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return Status::Ok();
}

int Run() {
  Result<Patience> patience = PatienceFromEnvironment();
  if (!patience.ok()) return Finish(patience.status());
  std::optional<Endpoint> printer = SocketDestination(std::getenv("ORVEX_DEVICE"));
  if (!printer) {
    return Finish(Status::Never("no usable destination: set the printer's device attribute to host[:port]"));
  }
  const std::string name = printer->ToString();
  const std::chrono::milliseconds wait = patience.value().timeout;

  // The first block before the connection: a printer should not sit idle on
  // an open connection while the job is still being prepared.
  std::vector<char> buffer(kBlock);
  Result<size_t> block = ReadJob(buffer);
  if (!block.ok()) return Finish(block.status());

  Result<UniqueFd> connection = Connect(*printer, patience.value());
  if (!connection.ok()) return Finish(connection.status());
  const int fd = connection.value().get();

  Progress progress(name);
  while (block.value() > 0) {
    Status sent = SendAll(fd, buffer.data(), block.value(), wait, Incoming::kDiscard);
    if (!sent.ok()) {
      return Finish(Status::TryLater("sending to " + name + " after " + std::to_string(progress.total()) +
                                     " bytes: " + sent.message()));
    }
    progress.Add(block.value());
    block = ReadJob(buffer);
    if (!block.ok()) return Finish(block.status());
  }
  if (shutdown(fd, SHUT_WR) != 0) {
    return Finish(Status::TryLater(name + " dropped the connection: " + std::strerror(errno)));
  }
  Status taken = AwaitPrinter(fd, name, wait);
  if (!taken.ok()) return Finish(taken);
  Say("delivered %llu bytes to %s", static_cast<unsigned long long>(progress.total()), name.c_str());
  return 0;
}

}  // namespace
}  // namespace orvex::io

int main(int, char** argv) {
  // A printer that hangs up must be a failure to report, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  orvex::io::SetProgramName(argv[0]);
  return orvex::io::Run();
}
