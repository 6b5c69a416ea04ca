/*
 * Turns the text of a printer address into its parts: the scheme is lowered and checked first,
 * length and encoded NULs are tested on the text that will be sent, and only then does libcups
 * split it.
 */
#include "ipp/uri.h"

#include <cups/http.h>

#include <cctype>

namespace orvex::ipp {

Result<IppUri> ParseIppUri(std::string_view device) {
  const Status malformed = Status::Never(
      "no usable destination: set the printer's device attribute to an ipp:// or ipps:// URI without user name "
      "or password");
  // Without a '#', find gives npos and the whole text stays. Cutting first keeps the fragment out
  // of the length limit.
  device = device.substr(0, device.find('#'));
  const size_t colon = device.find(':');
  if (colon == std::string_view::npos) return malformed;
  IppUri parsed;
  for (char c : device.substr(0, colon)) parsed.uri += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (parsed.uri != "ipp" && parsed.uri != "ipps") return malformed;
  parsed.encrypted = parsed.uri == "ipps";
  parsed.uri += device.substr(colon);
  if (parsed.uri.size() > kMaxUriBytes) {
    return Status::Never("no usable destination: the device URI has " + std::to_string(parsed.uri.size()) +
                         " bytes, more than the " + std::to_string(kMaxUriBytes) + " that IPP allows");
  }
  if (parsed.uri.find("%00") != std::string::npos) {
    return Status::Never("no usable destination: the device URI holds an encoded NUL (%00)");
  }
  // Each part fits, as the whole does.
  char scheme[8], userpass[kMaxUriBytes + 1], host[kMaxUriBytes + 1], resource[kMaxUriBytes + 1];
  // Statuses below OK are errors; those above are warnings, such as a missing resource, and pass.
  // An empty host or any user part is refused here as well.
  if (httpSeparateURI(HTTP_URI_CODING_ALL, parsed.uri.c_str(), scheme, sizeof scheme, userpass, sizeof userpass,
                      host, sizeof host, &parsed.port, resource, sizeof resource) < HTTP_URI_STATUS_OK ||
      !host[0] || userpass[0]) {
    return malformed;
  }
  parsed.host = host;
  parsed.resource = resource;
  return parsed;
}

}  // namespace orvex::ipp
