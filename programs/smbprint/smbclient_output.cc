/*
 * Picks one line of smbclient's messages as the cause and makes a Status of it: Never when the
 * line holds a status from the table, TryLater otherwise. The other lines play no part in that
 * choice. The chosen line also goes into the message, behind the service name.
 */
#include "programs/smbprint/smbclient_output.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace orvex::smb {
namespace {

constexpr std::string_view kForGood[] = {
    "NT_STATUS_ACCESS_DENIED",         "NT_STATUS_ACCOUNT_DISABLED",   "NT_STATUS_ACCOUNT_EXPIRED",
    "NT_STATUS_ACCOUNT_LOCKED_OUT",    "NT_STATUS_ACCOUNT_RESTRICTION", "NT_STATUS_BAD_NETWORK_NAME",
    "NT_STATUS_INVALID_ACCOUNT_NAME",  "NT_STATUS_LOGON_FAILURE",      "NT_STATUS_LOGON_TYPE_NOT_GRANTED",
    "NT_STATUS_NO_SUCH_USER",          "NT_STATUS_OBJECT_NAME_INVALID", "NT_STATUS_PASSWORD_EXPIRED",
    "NT_STATUS_PASSWORD_MUST_CHANGE",  "NT_STATUS_WRONG_PASSWORD",
};

// The line that names the cause: the first with an NT status, else the
// last line that says anything.
std::string CauseLine(const std::string& output) {
  std::string last;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    // Text that stops without a newline still counts as a line; start then passes the size and the
    // loop ends.
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    if (line.find("NT_STATUS_") != std::string::npos) return line;
    if (!line.empty()) last = line;
  }
  // Empty output, or output of nothing but white space, ends up here.
  return last.empty() ? "smbclient failed without saying why" : last;
}

}  // namespace

Status SmbclientFailure(const std::string& output, const std::string& service) {
  const std::string cause = CauseLine(output);
  const std::string message = service + ": " + cause;
  // In "NT_STATUS_LOGON_FAILURE, giving up" the comma ends the name, so it matches. A name that
  // closes the line matches as well.
  const bool for_good = std::any_of(std::begin(kForGood), std::end(kForGood), [&](std::string_view status) {
    size_t at = cause.find(status);
    // The whole name: NT_STATUS_ACCESS_DENIED is not NT_STATUS_ACCESS_DENIED_X.
    return at != std::string::npos &&
           (at + status.size() == cause.size() ||
            !(std::isalnum(static_cast<unsigned char>(cause[at + status.size()])) || cause[at + status.size()] == '_'));
  });
  return for_good ? Status::Never(message) : Status::TryLater(message);
}

}  // namespace orvex::smb
