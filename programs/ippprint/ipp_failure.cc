#include "programs/ippprint/ipp_failure.h"

#include <cstdio>

namespace orvex::ipp {
namespace {

// libcups's name for a status it knows, else the number as it writes one.
// Only the span of its names is handed to it: outside it lie numbers that
// an ipp_status_t cannot hold.
std::string StatusText(int status) {
  if (status >= IPP_STATUS_OK && status <= IPP_STATUS_ERROR_CUPS_UPGRADE_REQUIRED) {
    return ippErrorString(static_cast<ipp_status_t>(status));
  }
  char text[16];
  std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(status) & 0xffff);
  return text;
}

}  // namespace

Status RequestFailure(int status, const std::string& printer, const std::string& what, const std::string& detail) {
  const std::string status_text = StatusText(status);
  std::string message = printer + " refused " + what + ": " + status_text;
  if (!detail.empty() && detail != status_text) message += " (" + detail + ")";
  const bool client_error = status >= IPP_STATUS_ERROR_BAD_REQUEST && status < IPP_STATUS_ERROR_INTERNAL;
  // A request that timed out on the printer's side is worth another try;
  // so is one that libcups gave up for want of an answer.
  if (client_error && status != IPP_STATUS_ERROR_TIMEOUT) return Status::Never(message);
  return Status::TryLater(message);
}

}  // namespace orvex::ipp
