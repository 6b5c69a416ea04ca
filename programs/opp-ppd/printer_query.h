// Asks a driverless printer for its attributes (Get-Printer-Attributes,
// all of them and media-col-database) for opp-ppd --from-ipp.
//
// The connection and each whole exchange end within `timeout`, also with a
// peer that accepts and never answers or keeps trickling; a TLS handshake
// that stalls ends when libcups gives up on it (after 10 s). When the
// printer's printer-uri-supported does not name the URI it was asked at, it
// is asked once more at the first of those URIs with the same scheme, and
// that answer is the one kept. An ipps:// printer's certificate is trusted
// on first use (ipp/trust.h), its fingerprint kept under `state_dir`.
// Every failure (no answer, not IPP, a refusal, a changed certificate) is
// one line in a kNever status.
#ifndef ORVEX_PROGRAMS_OPP_PPD_PRINTER_QUERY_H_
#define ORVEX_PROGRAMS_OPP_PPD_PRINTER_QUERY_H_

#include <chrono>
#include <string>
#include <vector>

#include "ipp/handles.h"
#include "util/status.h"

namespace orvex::ipp {

struct PrinterAnswer {
  IppMessage attributes;
  std::string uri;  // where the answer came from
  std::vector<std::string> notes;  // certificates trusted on first use, one line each
};

Result<PrinterAnswer> AskPrinterAttributes(const std::string& uri, std::chrono::milliseconds timeout,
                                           const std::string& state_dir);

}  // namespace orvex::ipp

#endif  // ORVEX_PROGRAMS_OPP_PPD_PRINTER_QUERY_H_
