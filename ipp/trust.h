// Trust on first use for ipps:// printers, as CUPS gives it: the first
// certificate a printer shows is trusted and its SHA-256 fingerprint kept;
// later, only a certificate with that fingerprint is. A printer that shows
// another is refused with a message that names both fingerprints and the
// file to remove when the printer was given a new certificate on purpose.
//
// The fingerprints live in <state dir>/ipps-trust/, one file a printer
// ("<host>_<port>", anything but letters, digits, '.' and '-' in the host
// as '_'), holding the hex fingerprint and a line end. The directory is
// made (0755) when missing; a file is written whole or not at all.
#ifndef ORVEX_IPP_TRUST_H_
#define ORVEX_IPP_TRUST_H_

#include <cups/http.h>

#include <string>

#include "util/status.h"

namespace orvex::ipp {

inline constexpr const char* kDefaultStateDir = "/var/lib/orvexprint";

struct TrustCheck {
  std::string fingerprint;  // of the certificate shown, hex
  bool firstUse = false;    // it was just kept
};

// Checks the certificate of encrypted connection `http` to `host`:`port`
// against the one kept under `state_dir`, keeping it when none is. Fails
// (kNever) for a changed certificate, a connection without one, or a
// fingerprint that cannot be kept or read.
Result<TrustCheck> TrustOnFirstUse(http_t* http, const std::string& printer, const std::string& host, int port,
                                   const std::string& state_dir);

}  // namespace orvex::ipp

#endif  // ORVEX_IPP_TRUST_H_
