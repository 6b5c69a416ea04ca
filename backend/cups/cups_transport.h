// The request transport under the CUPS backend.
//
// Defines the server record (settings and the Authorization value learned
// from the server), builds IPP requests with their two mandatory operation attributes,
// and exchanges one request for one reply over an HTTP POST, answering
// Basic and Digest challenges and, when allowed, restarting a server whose
// connection broke. Every connect and every read waits a bounded time, so a
// server that is down or silent ends the exchange instead of hanging it.
//
// The password and the Authorization value are never written anywhere but
// onto the connection.
#ifndef ORVEX_BACKEND_CUPS_CUPS_TRANSPORT_H_
#define ORVEX_BACKEND_CUPS_CUPS_TRANSPORT_H_

#include <optional>
#include <string>
#include <string_view>

#include "ipp/handles.h"

namespace orvex {

// The CUPS backend's settings. An unset text is nullopt.
struct CupsSettings {
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::optional<std::string> address;
  int port = 0;  // 0 while unset
  std::optional<std::string> initScript;
  // Stored for the package's tools; the filter never runs it.
  std::optional<std::string> lpCommand;
  bool autoRestart = true;
};

// The server the backend talks to.
struct CupsServer {
  CupsSettings settings;
  // The value of the Authorization header of every request, at most 1023
  // characters; empty (not sent) until the server first asks for
  // credentials. It is kept across connections.
  std::string authorization;
  // Why the last request brought no usable reply, in a few words for the
  // log ("cannot connect: Connection refused", "no answer within 10 s");
  // empty after one that did.
  std::string failure;
};

// How long a connection attempt and each wait for response data may take.
inline constexpr int kCupsConnectTimeoutMs = 5000;
inline constexpr double kCupsReadTimeoutSeconds = 10.0;
// How long one whole response may take to arrive, and how large its body
// may be: a server that sends without end is left, not read forever.
inline constexpr int kCupsReplySeconds = 30;
inline constexpr size_t kCupsMaxReplyBytes = 64u << 20;

// Opens a blocking connection to `address`:`port` with the bounded waits
// above; null when the address is unset or no connection can be made.
HttpConnection ConnectCupsServer(const char* address, int port);

// Why no connection to `address`:`port` can be made, learned by trying once
// more without libcups, which words a refused connection as a host that is
// down.
std::string ConnectFailure(const char* address, int port);

// The language tag (RFC 5646, in lower case) that names the language of
// `locale`, a locale name as setlocale(LC_ALL, nullptr) reports it:
// "de_DE.UTF-8" is "de-de". A locale of mixed categories
// ("LC_CTYPE=C.UTF-8;LC_NUMERIC=C;...") speaks the language of its
// messages (LC_MESSAGES). A name that holds no language ("C", "POSIX",
// "C.UTF-8", anything unreadable) is English, "en": a server refuses a
// request whose natural language is no tag, and the job with it.
std::string NaturalLanguage(std::string_view locale);

// A new IPP/1.1 request for `operation` with request id 1, the charset
// "us-ascii" and the language of the process locale (NaturalLanguage).
IppMessage NewIppRequest(int operation);

// Decodes one IPP message from `bytes`, a whole HTTP body; null when it is
// not one.
IppMessage DecodeIppReply(const std::string& bytes);

// POSTs `request` to `resource` over `connection` (which stays the
// caller's) and reads the reply, with up to three attempts. The request is
// always consumed. Null when any argument is missing, the server refuses,
// the exchange fails or the reply cannot be decoded; `server.failure` then
// says why.
// A broken connection restarts the server through the settings' init
// script when they allow it.
IppMessage SendIppRequest(CupsServer& server, http_t* connection, IppMessage request,
                          const char* resource, const char* user, const char* password);

// 0 when a "cupsd" process runs or the init script's "start" succeeds (or
// the script was ended by a signal); else the script's exit status, or -1
// when it could not be started. An unset init script becomes the default.
int StartCupsServer(CupsSettings& settings);

// "/etc/rc.d/init.d/cups" when executable by this process, else
// "/etc/init.d/cups".
const char* DefaultInitScript();

}  // namespace orvex

#endif  // ORVEX_BACKEND_CUPS_CUPS_TRANSPORT_H_
