// Owning handles for libcups's IPP messages and HTTP connections.
//
// The CUPS backend, the IPP I/O program and opp-ppd's printer questions all
// hold every IPP message and HTTP connection in one of these from the
// moment libcups hands it out, so each path out of a function frees it
// exactly once.
#ifndef ORVEX_IPP_HANDLES_H_
#define ORVEX_IPP_HANDLES_H_

#include <cups/cups.h>

#include <memory>

namespace orvex {

struct IppDeleter {
  void operator()(ipp_t* message) const { ippDelete(message); }
};

struct HttpCloser {
  void operator()(http_t* connection) const { httpClose(connection); }
};

struct CredentialsFreer {
  void operator()(cups_array_t* credentials) const { httpFreeCredentials(credentials); }
};

// An IPP request or reply.
using IppMessage = std::unique_ptr<ipp_t, IppDeleter>;

// An open HTTP connection to a CUPS server or an IPP printer.
using HttpConnection = std::unique_ptr<http_t, HttpCloser>;

// The certificates a TLS peer showed (httpCopyCredentials), each an
// http_credential_t.
using HttpCredentials = std::unique_ptr<cups_array_t, CredentialsFreer>;

}  // namespace orvex

#endif  // ORVEX_IPP_HANDLES_H_
