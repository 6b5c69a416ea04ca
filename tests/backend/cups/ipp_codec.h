// IPP messages to and from bytes, for servers and checks written in tests.
#ifndef ORVEX_TESTS_BACKEND_CUPS_IPP_CODEC_H_
#define ORVEX_TESTS_BACKEND_CUPS_IPP_CODEC_H_

#include <string>
#include <vector>

#include "ipp/handles.h"

namespace orvex::testing {

std::string EncodeIpp(ipp_t* message);
// Null when `bytes` is no complete IPP message.
IppMessage DecodeIpp(const std::string& bytes);

// A reply with `status`, request id 1 and the two mandatory attributes.
IppMessage NewIppReply(ipp_status_t status);
// An HTTP 200 response carrying `reply`.
std::string IppHttpResponse(ipp_t* reply);

// The values of the attribute `name` as texts (strings) in reply order;
// empty when absent.
std::vector<std::string> StringValues(ipp_t* message, const char* name);

}  // namespace orvex::testing

#endif  // ORVEX_TESTS_BACKEND_CUPS_IPP_CODEC_H_
