// Authorization header values for answering an HTTP 401.
//
// Pure functions of their inputs: they hold no state and write nothing but
// the returned text, which carries credentials and must itself never be
// logged.
#ifndef ORVEX_BACKEND_CUPS_CUPS_AUTH_H_
#define ORVEX_BACKEND_CUPS_CUPS_AUTH_H_

#include <string>

namespace orvex {

// "Basic " and the Base64 of "user:password", the pair cut to 254 bytes.
std::string BasicAuthorization(const char* user, const char* password);

// An RFC 2617 Digest answer without quality of protection:
// Digest username="u", realm="r", nonce="n", response="<md5 hex>", where
// the response is MD5(MD5(u:r:password):n:MD5(method:resource)).
std::string DigestAuthorization(const char* user, const char* password, const char* realm,
                                const char* nonce, const char* method, const char* resource);

}  // namespace orvex

#endif  // ORVEX_BACKEND_CUPS_CUPS_AUTH_H_
