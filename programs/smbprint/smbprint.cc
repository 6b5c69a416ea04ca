// smbprint: the package's I/O program for printers shared by Windows or
// Samba servers (SMB), through Samba's smbclient.
//
// The destination comes from the printer's `device` attribute, handed over
// in ORVEX_DEVICE (see smb_destination.h). The user name and password come
// from the printer's credentials file (ORVEX_CREDENTIALS; see
// io_common/credentials.h), which is checked before smbclient sees it;
// without one the job goes as a guest. The job is stored on the share
// under the job's name (io_common/job_identity.h), which the server then prints.
// Before smbclient starts, the server's port is tried as the other I/O
// programs try theirs, so that a server that is down is waited for (see
// io_common/retry.h) rather than costing a run of smbclient per try. Exit
// statuses: see io_common/outcome.h.
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "programs/io_common/connect.h"
#include "programs/io_common/credentials.h"
#include "programs/io_common/job_identity.h"
#include "programs/io_common/patience.h"
#include "programs/io_common/progress.h"
#include "programs/io_common/say.h"
#include "programs/io_common/socket_io.h"
#include "programs/smbprint/smb_destination.h"
#include "programs/smbprint/smbclient_output.h"
#include "programs/smbprint/smbclient_process.h"

namespace orvex::smb {
namespace {

constexpr const char* kSmbclient = "/usr/bin/smbclient";
constexpr size_t kBlock = 256 * 1024;

// The credentials file, opened and checked; an empty descriptor for none.
Result<UniqueFd> CredentialsFile() {
  const char* path = std::getenv("ORVEX_CREDENTIALS");
  if (!path || !*path) return UniqueFd();
  return io::OpenCredentialsFile(path);
}

int Run() {
  Result<io::Patience> patience = io::PatienceFromEnvironment();
  if (!patience.ok()) return io::Finish(patience.status());
  const char* device = std::getenv("ORVEX_DEVICE");
  std::optional<SmbDestination> destination = device ? ParseSmbDestination(device) : std::nullopt;
  if (!destination) {
    return io::Finish(Status::Never(
        "no usable destination: set the printer's device attribute to //[workgroup;]server[:port]/share"));
  }
  Result<UniqueFd> credentials = CredentialsFile();
  if (!credentials.ok()) return io::Finish(credentials.status());
  const JobIdentity identity = io::DeliveryJobIdentity();
  const std::string service = destination->Service();
  const std::chrono::milliseconds wait = patience.value().timeout;

  // The first block before anything else: the job may be slow to come.
  std::vector<char> buffer(kBlock);
  ssize_t n;
  while ((n = read(0, buffer.data(), buffer.size())) < 0 && errno == EINTR) {
  }
  if (n < 0) return io::Finish(Status::TryLater(std::string("reading the job: ") + std::strerror(errno)));

  Result<UniqueFd> probe = io::Connect(destination->server, patience.value());
  if (!probe.ok()) return io::Finish(probe.status());
  probe.value().Reset();

  const std::string name = RemoteFileName(identity.name);
  std::vector<std::string> arguments = {service, "-p", destination->server.port, "-t",
                                        std::to_string(std::max<long long>(1, wait.count() / 1000))};
  if (!destination->workgroup.empty()) arguments.insert(arguments.end(), {"-W", destination->workgroup});
  arguments.insert(arguments.end(), {"-c", "put - \"" + name + "\""});
  Result<SmbclientProcess> smbclient =
      SmbclientProcess::Start(kSmbclient, credentials.value() ? credentials.value().get() : -1, arguments);
  if (!smbclient.ok()) return io::Finish(smbclient.status());
  credentials.value().Reset();

  io::Progress progress(service);
  Status fed = Status::Ok();
  while (n > 0 && fed.ok()) {
    fed = smbclient.value().Feed(buffer.data(), static_cast<size_t>(n), wait);
    if (!fed.ok()) break;
    progress.Add(static_cast<uint64_t>(n));
    while ((n = read(0, buffer.data(), buffer.size())) < 0 && errno == EINTR) {
    }
    if (n < 0) return io::Finish(Status::TryLater(std::string("reading the job: ") + std::strerror(errno)));
  }
  int status = smbclient.value().Finish(wait);
  if (status == -1) {
    return io::Finish(Status::TryLater(service + ": smbclient made no progress for " + io::Seconds(wait) + " after " +
                                       std::to_string(progress.total()) + " bytes and was stopped"));
  }
  if (status != 0) return io::Finish(SmbclientFailure(smbclient.value().output(), service));
  if (!fed.ok()) return io::Finish(Status::TryLater(service + ": smbclient ended before it had the whole job"));
  io::Say("delivered %llu bytes to %s as \"%s\"", static_cast<unsigned long long>(progress.total()),
          service.c_str(), name.c_str());
  return 0;
}

}  // namespace
}  // namespace orvex::smb

int main(int, char** argv) {
  // A smbclient that ends early must be a failure to report, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  orvex::io::SetProgramName(argv[0]);
  return orvex::smb::Run();
}
