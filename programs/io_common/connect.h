// Opening a TCP connection to a printer, every wait bounded.
#ifndef ORVEX_PROGRAMS_IO_COMMON_CONNECT_H_
#define ORVEX_PROGRAMS_IO_COMMON_CONNECT_H_

#include <chrono>

#include "programs/io_common/endpoint.h"
#include "programs/io_common/outcome.h"
#include "programs/io_common/patience.h"
#include "programs/io_common/retry.h"
#include "util/unique_fd.h"

namespace orvex::io {

enum class SourcePort {
  kAny,
  // A port below 1024 (721-731 first, as RFC 1179 asks, then 1023 down to
  // 512) when the process may bind one, as root may; else any port.
  kReservedWhenPermitted,
};

// One try over every address of `endpoint`, each connect bounded by `wait`.
// The socket is non-blocking and closed on exec. A refused or unanswered
// connection is worth retrying, and so is a name that does not resolve:
// the name server, or the printer's entry in it, may be back later.
TryResult ConnectOnce(const Endpoint& endpoint, std::chrono::milliseconds wait, SourcePort source,
                      UniqueFd* connection);

// ConnectOnce under Retry.
Result<UniqueFd> Connect(const Endpoint& endpoint, const Patience& patience, SourcePort source = SourcePort::kAny);

}  // namespace orvex::io

#endif  // ORVEX_PROGRAMS_IO_COMMON_CONNECT_H_
