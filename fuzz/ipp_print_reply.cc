// ippprint's reading of an IPP printer's reply over any bytes: the body is
// decoded as libcups decodes it from the connection (ippReadIO, blocking),
// then read as ippprint reads a refusal, or else as each of the replies it
// asks for: the printer's formats (and the format chosen from them for
// each kind of job), a printed job's id, and the job's state.
#include <cups/ipp.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "programs/ippprint/document_format.h"
#include "programs/ippprint/ipp_failure.h"
#include "programs/ippprint/ipp_replies.h"

namespace {

struct Body {
  std::string_view rest;
};

ssize_t ReadBody(void* source, ipp_uchar_t* buffer, size_t wanted) {
  auto* body = static_cast<Body*>(source);
  const size_t n = std::min(wanted, body->rest.size());
  std::memcpy(buffer, body->rest.data(), n);
  body->rest.remove_prefix(n);
  return static_cast<ssize_t>(n);
}

struct IppDelete {
  void operator()(ipp_t* message) const { ippDelete(message); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Body body{std::string_view(reinterpret_cast<const char*>(data), size)};
  std::unique_ptr<ipp_t, IppDelete> reply(ippNew());
  if (ippReadIO(&body, ReadBody, 1, nullptr, reply.get()) != IPP_STATE_DATA) return 0;
  const std::string printer = "ipp://192.0.2.1/ipp/print";

  const int status = ippGetStatusCode(reply.get());
  if (status > IPP_STATUS_OK_EVENTS_COMPLETE) {
    ipp_attribute_t* message = ippFindAttribute(reply.get(), "status-message", IPP_TAG_TEXT);
    const char* text = message ? ippGetString(message, 0, nullptr) : nullptr;
    if (orvex::ipp::RequestFailure(status, printer, "the job", text ? text : "").ok()) std::abort();
    return 0;
  }
  auto formats = orvex::ipp::AcceptedFormats(reply.get(), printer);
  if (formats.ok()) {
    for (std::string_view head : {"%!PS-Adobe-3.0\n", "%PDF-1.7\n", "\x1b%-12345X@PJL\n", "\x1b" "E", "text\n"}) {
      orvex::ipp::ChooseDocumentFormat(head, formats.value());
    }
  }
  static_cast<void>(orvex::ipp::PrintJobId(reply.get(), printer));
  if (const ipp_jstate_t state = orvex::ipp::JobState(reply.get())) ippEnumString("job-state", state);
  orvex::ipp::JobDetail(reply.get());
  return 0;
}
