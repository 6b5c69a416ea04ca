#include "programs/ippprint/ipp_failure.h"

namespace orvex::ipp {

io::Failure RequestFailure(ipp_status_t status, const std::string& printer, const std::string& what,
                           const std::string& detail) {
  std::string message = printer + " refused " + what + ": " + ippErrorString(status);
  if (!detail.empty() && detail != ippErrorString(status)) message += " (" + detail + ")";
  const bool client_error = status >= IPP_STATUS_ERROR_BAD_REQUEST && status < IPP_STATUS_ERROR_INTERNAL;
  // A request that timed out on the printer's side is worth another try;
  // so is one that libcups gave up for want of an answer.
  if (client_error && status != IPP_STATUS_ERROR_TIMEOUT) return io::Never(message);
  return io::TryLater(message);
}

}  // namespace orvex::ipp
