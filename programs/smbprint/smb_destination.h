// A Windows (SMB) print share as the printer's `device` attribute names it:
// "//server/share", "//server:port/share" or "//workgroup;server/share",
// each also with "smb:" in front. The port is 445 by default.
#ifndef ORVEX_PROGRAMS_SMBPRINT_SMB_DESTINATION_H_
#define ORVEX_PROGRAMS_SMBPRINT_SMB_DESTINATION_H_

#include <optional>
#include <string>
#include <string_view>

#include "programs/io_common/endpoint.h"

namespace orvex::smb {

struct SmbDestination {
  std::string workgroup;  // empty when not given
  io::Endpoint server;
  std::string share;

  // "//server/share" as smbclient takes it.
  std::string Service() const;
};

std::optional<SmbDestination> ParseSmbDestination(std::string_view device);

// The job's name made fit for smbclient's command line and a Windows file
// name: quotes, separators, wildcards and control characters become '_'.
std::string RemoteFileName(const std::string& job_name);

}  // namespace orvex::smb

#endif  // ORVEX_PROGRAMS_SMBPRINT_SMB_DESTINATION_H_
