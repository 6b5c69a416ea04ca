// An IPP printer's address as the `device` attribute gives it (ORVEX_DEVICE,
// for ippprint) or an administrator types it (opp-ppd --from-ipp): an
// ipp:// or ipps:// URI, the scheme in any case (RFC 3986), port 631 unless
// it names one; ipps always encrypts.
//
// What goes to the printer is the URI without its fragment, which names a
// part of a fetched document and is never sent. A URI longer than the 1023
// bytes that IPP allows a uri value (RFC 8011), which libcups would cut on
// the request line, is refused, as is one that holds an encoded NUL
// (%00), which would cut the path where it is decoded, and one with a user
// name or password: those belong in the credentials file, never in a URI
// that configurations and logs show.
#ifndef ORVEX_IPP_URI_H_
#define ORVEX_IPP_URI_H_

#include <string>
#include <string_view>

#include "util/status.h"

namespace orvex::ipp {

inline constexpr size_t kMaxUriBytes = 1023;

struct IppUri {
  std::string uri;  // for printer-uri and messages: scheme in lower case, no fragment
  std::string host;
  int port = 631;
  std::string resource;  // path and query, decoded, as libcups puts them on the request line
  bool encrypted = false;
};

// Fails (kNever, "no usable destination: ...") for anything else.
Result<IppUri> ParseIppUri(std::string_view device);

}  // namespace orvex::ipp

#endif  // ORVEX_IPP_URI_H_
