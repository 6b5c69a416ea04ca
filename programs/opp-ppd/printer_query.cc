#include "programs/opp-ppd/printer_query.h"

#include <cups/cups.h>

#include <cerrno>
#include <cstring>

#include "ipp/uri.h"
#include "programs/io_common/deadline.h"

namespace orvex::ipp {
namespace {

Result<IppMessage> AskOnce(const IppUri& printer, std::chrono::milliseconds timeout) {
  const http_encryption_t encryption = printer.encrypted ? HTTP_ENCRYPTION_ALWAYS : HTTP_ENCRYPTION_IF_REQUESTED;
  HttpConnection http(httpConnect2(printer.host.c_str(), printer.port, nullptr, AF_UNSPEC, encryption, 1,
                                   static_cast<int>(timeout.count()), nullptr));
  if (!http) {
    // libcups leaves the reason of a failed connect in errno alone.
    const int error = errno;
    return Status::Never("cannot connect to " + printer.uri + ": " + std::strerror(error));
  }
  httpSetTimeout(http.get(), std::chrono::duration<double>(timeout).count(), [](http_t*, void*) { return 0; },
                 nullptr);
  IppMessage request(ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES));
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer.uri.c_str());
  static const char* const kWanted[] = {"all", "media-col-database"};
  ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, kWanted);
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
    if (answer >= HTTP_STATUS_BAD_REQUEST) {
      why = std::string(" (HTTP ") + std::to_string(static_cast<int>(answer)) + " " + httpStatus(answer) + ")";
    }
    return Status::Never(printer.uri + " did not answer as an IPP printer" + why);
  }
  if (status > IPP_STATUS_OK_EVENTS_COMPLETE) {
    return Status::Never(printer.uri + " refused the question about its attributes: " + cupsLastErrorString());
  }
  return reply;
}

}  // namespace

Result<PrinterAnswer> AskPrinterAttributes(const std::string& uri, std::chrono::milliseconds timeout) {
  Result<IppUri> printer = ParseIppUri(uri);
  if (!printer.ok()) return printer.status();
  Result<IppMessage> reply = AskOnce(printer.value(), timeout);
  if (!reply.ok()) return reply.status();
  ipp_attribute_t* supported = ippFindAttribute(reply.value().get(), "printer-uri-supported", IPP_TAG_URI);
  const std::string scheme = printer.value().encrypted ? "ipps:" : "ipp:";
  std::string elsewhere;
  for (int i = 0; supported && i < ippGetCount(supported); ++i) {
    const std::string named = ippGetString(supported, i, nullptr);
    if (named == printer.value().uri) return PrinterAnswer{std::move(reply.value()), printer.value().uri};
    if (elsewhere.empty() && named.starts_with(scheme)) elsewhere = named;
  }
  if (elsewhere.empty()) return PrinterAnswer{std::move(reply.value()), printer.value().uri};
  Result<IppUri> followed = ParseIppUri(elsewhere);
  if (!followed.ok()) {
    return Status::Never(uri + " names itself " + elsewhere + " (printer-uri-supported), which is no usable address");
  }
  Result<IppMessage> again = AskOnce(followed.value(), timeout);
  if (!again.ok()) return again.status();
  return PrinterAnswer{std::move(again.value()), followed.value().uri};
}

}  // namespace orvex::ipp
