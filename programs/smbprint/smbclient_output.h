// What smbclient's messages say about a failed job. smbclient names the
// cause as an NT status ("session setup failed: NT_STATUS_LOGON_FAILURE");
// refused credentials, a share that does not exist or may not be used,
// and names the server will not take are for good, anything else (the
// server down or busy, a connection lost) may pass.
#ifndef ORVEX_PROGRAMS_SMBPRINT_SMBCLIENT_OUTPUT_H_
#define ORVEX_PROGRAMS_SMBPRINT_SMBCLIENT_OUTPUT_H_

#include <string>

#include "programs/io_common/outcome.h"

namespace orvex::smb {

// `output` is all smbclient wrote; `service` names the share in the line.
Status SmbclientFailure(const std::string& output, const std::string& service);

}  // namespace orvex::smb

#endif  // ORVEX_PROGRAMS_SMBPRINT_SMBCLIENT_OUTPUT_H_
