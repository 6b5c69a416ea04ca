/*
 * Fetches a printer's attributes over IPP, following the address the printer gives for itself at
 * most once. AskPrinterAttributes parses the URI and has AskOnce do the exchange: connect, check
 * the certificate if the connection is encrypted, send the request and sort out the failures. It
 * then looks for the asked URI in the answer and may call AskOnce again for another address. Both
 * rounds add to one list of notes, and a failure in either fails the whole call.
 */
#include "programs/opp-ppd/printer_query.h"

#include <cups/cups.h>


#include "ipp/trust.h"
#include "ipp/uri.h"
#include "programs/io_common/connect.h"
#include "programs/io_common/deadline.h"

namespace orvex::ipp {
namespace {

Result<IppMessage> AskOnce(const IppUri& printer, std::chrono::milliseconds timeout, const std::string& state_dir,
                           std::vector<std::string>* notes) {
  const http_encryption_t encryption = printer.encrypted ? HTTP_ENCRYPTION_ALWAYS : HTTP_ENCRYPTION_IF_REQUESTED;
  // Made without connecting (a wait of 0), so that the bound on every wait,
  // set first, holds for the TLS handshake too.
  HttpConnection http(httpConnect2(printer.host.c_str(), printer.port, nullptr, AF_UNSPEC, encryption, 1, 0, nullptr));
  if (!http) return Status::Never(printer.host + ": the name does not resolve");
  // A callback that returns 0 tells libcups to give up when a wait runs out; returning 1 would
  // make it wait again, without end.
  httpSetTimeout(http.get(), std::chrono::duration<double>(timeout).count(), [](http_t*, void*) { return 0; },
                 nullptr);
  if (httpReconnect2(http.get(), static_cast<int>(timeout.count()), nullptr) != 0) {
    // libcups reports most failed connects alike; a connect of our own
    // tells why, and when it succeeds, the TLS handshake was what failed.
    const std::string tls_failure = cupsLastErrorString();
    UniqueFd probe;
    if (io::TryResult why = io::ConnectOnce({printer.host, std::to_string(printer.port)}, timeout,
                                            io::SourcePort::kAny, &probe)) {
      return Status::Never(why->failure.message());
    }
    return Status::Never("cannot connect to " + printer.uri + (printer.encrypted ? " over TLS: " : ": ") +
                         tls_failure);
  }
  if (printer.encrypted) {
    // Checked before the request is built, so a printer whose certificate is refused gets no IPP
    // request.
    Result<TrustCheck> trusted = TrustOnFirstUse(http.get(), printer.uri, printer.host, printer.port, state_dir);
    if (!trusted.ok()) return trusted.status();
    if (trusted.value().firstUse) {
      notes->push_back("trusting the certificate of " + printer.uri + " on first use (SHA-256 " +
                       trusted.value().fingerprint + ")");
    }
  }
  IppMessage request(ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES));
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer.uri.c_str());
  // "all" does not cover media-col-database, which IPP leaves out for its size unless it is asked
  // for by name. The count of 2 in the call below must match this array.
  static const char* const kWanted[] = {"all", "media-col-database"};
  ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, kWanted);
  // The timeout set above bounds a single wait, and a peer sending a byte now and then would never
  // reach it; this bounds the exchange as a whole. Being declared after http, it is destroyed
  // first, while the descriptor is still open.
  io::ExchangeDeadline deadline(httpGetFd(http.get()), timeout);
  // cupsDoRequest frees the request.
  IppMessage reply(cupsDoRequest(http.get(), request.release(), printer.resource.c_str()));
  if (deadline.Expired()) {
    return Status::Never(printer.uri + " gave no whole answer within " +
                         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()) + " s");
  }
  const ipp_status_t status = cupsLastError();
  if (!reply) {
    // An HTTP refusal says why; a web page or noise leaves only the fact.
    const http_status_t answer = httpGetStatus(http.get());
    std::string why;
    // Adds, for example, " (HTTP 404 Not Found)". Below 400 the HTTP status explains nothing, so
    // it is left out.
    if (answer >= HTTP_STATUS_BAD_REQUEST) {
      why = std::string(" (HTTP ") + std::to_string(static_cast<int>(answer)) + " " + httpStatus(answer) + ")";
    }
    return Status::Never(printer.uri + " did not answer as an IPP printer" + why);
  }
  // Success codes end at this one, so an answer that merely ignored or substituted some attributes
  // is accepted.
  if (status > IPP_STATUS_OK_EVENTS_COMPLETE) {
    return Status::Never(printer.uri + " refused the question about its attributes: " + cupsLastErrorString());
  }
  return reply;
}

}  // namespace

Result<PrinterAnswer> AskPrinterAttributes(const std::string& uri, std::chrono::milliseconds timeout,
                                           const std::string& state_dir) {
  std::vector<std::string> notes;
  Result<IppUri> printer = ParseIppUri(uri);
  if (!printer.ok()) return printer.status();
  Result<IppMessage> reply = AskOnce(printer.value(), timeout, state_dir, &notes);
  if (!reply.ok()) return reply.status();
  ipp_attribute_t* supported = ippFindAttribute(reply.value().get(), "printer-uri-supported", IPP_TAG_URI);
  // The colon keeps the schemes apart: "ipps:" does not begin with "ipp:". A printer asked over
  // TLS is thus never followed to an unencrypted address, nor the other way round.
  const std::string scheme = printer.value().encrypted ? "ipps:" : "ipp:";
  std::string elsewhere;
  for (int i = 0; supported && i < ippGetCount(supported); ++i) {
    const char* text = ippGetString(supported, i, nullptr);
    if (!text) continue;
    const std::string named = text;
    // An exact match anywhere in the list settles it, even after another candidate was found, so
    // the loop runs on once elsewhere is set.
    if (named == printer.value().uri) return PrinterAnswer{std::move(reply.value()), printer.value().uri, notes};
    if (elsewhere.empty() && named.starts_with(scheme)) elsewhere = named;
  }
  // Also reached when the attribute is missing or lists no URI of the same scheme; the first
  // answer then stands.
  if (elsewhere.empty()) return PrinterAnswer{std::move(reply.value()), printer.value().uri, notes};
  Result<IppUri> followed = ParseIppUri(elsewhere);
  if (!followed.ok()) {
    return Status::Never(uri + " names itself " + elsewhere + " (printer-uri-supported), which is no usable address");
  }
  // The new address gets the full timeout again and its own certificate check. Its answer is not
  // searched for further addresses, so two printers naming each other cannot cause a loop.
  Result<IppMessage> again = AskOnce(followed.value(), timeout, state_dir, &notes);
  if (!again.ok()) return again.status();
  return PrinterAnswer{std::move(again.value()), followed.value().uri, notes};
}

}  // namespace orvex::ipp
