// Owning handles for the libcups objects the CUPS backend uses.
//
// Every IPP message and HTTP connection the backend touches is held in one
// of these from the moment libcups hands it out, so each path out of a
// function frees it exactly once.
#ifndef ORVEX_BACKEND_CUPS_CUPS_HANDLES_H_
#define ORVEX_BACKEND_CUPS_CUPS_HANDLES_H_

#include <cups/cups.h>

#include <memory>

namespace orvex {

struct IppDeleter {
  void operator()(ipp_t* message) const { ippDelete(message); }
};

struct HttpCloser {
  void operator()(http_t* connection) const { httpClose(connection); }
};

// An IPP request or reply.
using IppMessage = std::unique_ptr<ipp_t, IppDeleter>;

// An open HTTP connection to a CUPS server.
using HttpConnection = std::unique_ptr<http_t, HttpCloser>;

}  // namespace orvex

#endif  // ORVEX_BACKEND_CUPS_CUPS_HANDLES_H_
