/*
 * Moves IPP messages between CUPS message objects and strings by handing the library read and
 * write callbacks that work on memory. A reply from NewIppReply passes through IppHttpResponse,
 * which encodes it and puts it in an HTTP response; DecodeIpp goes the other way and reads from a
 * cursor.
 */
#include "tests/backend/cups/ipp_codec.h"

#include <algorithm>
#include <cstring>

#include "tests/backend/cups/fake_http_server.h"

namespace orvex::testing {
namespace {

// The offset stays at or below the string's size, which keeps the subtraction in ReadBytes from
// wrapping; at the end that read yields 0.
struct ReadCursor {
  const std::string* bytes;
  size_t offset = 0;
};

ssize_t AppendBytes(void* context, ipp_uchar_t* buffer, size_t length) {
  static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(buffer), length);
  return static_cast<ssize_t>(length);
}

ssize_t ReadBytes(void* context, ipp_uchar_t* buffer, size_t length) {
  auto* cursor = static_cast<ReadCursor*>(context);
  size_t n = std::min(length, cursor->bytes->size() - cursor->offset);
  std::memcpy(buffer, cursor->bytes->data() + cursor->offset, n);
  cursor->offset += n;
  return static_cast<ssize_t>(n);
}

}  // namespace

std::string EncodeIpp(ipp_t* message) {
  std::string bytes;
  // The writer resumes from the state stored in the message, so one already read or written would
  // yield no bytes without this reset.
  ippSetState(message, IPP_STATE_IDLE);
  ippWriteIO(&bytes, AppendBytes, 1, nullptr, message);
  return bytes;
}

IppMessage DecodeIpp(const std::string& bytes) {
  ReadCursor cursor{&bytes};
  IppMessage message(ippNew());
  if (ippReadIO(&cursor, ReadBytes, 1, nullptr, message.get()) != IPP_STATE_DATA) return nullptr;
  return message;
}

IppMessage NewIppReply(ipp_status_t status) {
  IppMessage reply(ippNew());
  ippSetVersion(reply.get(), 1, 1);
  ippSetStatusCode(reply.get(), status);
  ippSetRequestId(reply.get(), 1);
  ippAddString(reply.get(), IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr,
               "us-ascii");
  ippAddString(reply.get(), IPP_TAG_OPERATION, IPP_TAG_LANGUAGE, "attributes-natural-language",
               nullptr, "en");
  return reply;
}

std::string IppHttpResponse(ipp_t* reply) {
  return HttpResponse(200, "OK", "Content-Type: application/ipp\r\n", EncodeIpp(reply));
}

std::vector<std::string> StringValues(ipp_t* message, const char* name) {
  std::vector<std::string> values;
  ipp_attribute_t* attribute = ippFindAttribute(message, name, IPP_TAG_ZERO);
  for (int i = 0; attribute && i < ippGetCount(attribute); ++i) {
    // A null becomes an empty text, so positions still match the attribute's values.
    const char* value = ippGetString(attribute, i, nullptr);
    values.emplace_back(value ? value : "");
  }
  return values;
}

}  // namespace orvex::testing
