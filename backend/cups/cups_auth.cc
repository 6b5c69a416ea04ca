/*
 * Builds Authorization header values for the Basic and Digest schemes, reading null text as empty.
 * Basic formats the pair in a fixed buffer and encodes it in Base64; Digest joins its parts with
 * colons and hashes them, feeding two hex results into a third hash.
 */
#include "backend/cups/cups_auth.h"

#include <cups/cups.h>

#include <cstdio>

namespace orvex {
namespace {

// Room for "user:password" as the server's Basic scheme has always been fed.
constexpr int kBasicPairSize = 255;

std::string Md5Hex(const std::string& text) {
  unsigned char hash[16];
  // Sixteen bytes give 32 hex digits plus the terminator. If hashing fails, the text stays empty.
  char hex[33] = "";
  if (cupsHashData("md5", text.data(), text.size(), hash, sizeof hash) == sizeof hash) {
    cupsHashString(hash, sizeof hash, hex, sizeof hex);
  }
  return hex;
}

const char* OrEmpty(const char* text) { return text ? text : ""; }

}  // namespace

std::string BasicAuthorization(const char* user, const char* password) {
  char pair[kBasicPairSize];
  int length = std::snprintf(pair, sizeof pair, "%s:%s", OrEmpty(user), OrEmpty(password));
  if (length < 0) length = 0;
  // snprintf returns the length it wanted: a 300-byte pair yields 300 but leaves 254 bytes in the
  // buffer, so only those are encoded.
  if (length >= kBasicPairSize) length = kBasicPairSize - 1;
  // Base64 grows by 4/3 plus padding and the terminator.
  char encoded[(kBasicPairSize + 2) / 3 * 4 + 1];
  httpEncode64_2(encoded, sizeof encoded, pair, length);
  return std::string("Basic ") + encoded;
}

std::string DigestAuthorization(const char* user, const char* password, const char* realm,
                                const char* nonce, const char* method, const char* resource) {
  const std::string credentials =
      Md5Hex(std::string(OrEmpty(user)) + ":" + OrEmpty(realm) + ":" + OrEmpty(password));
  const std::string target = Md5Hex(std::string(OrEmpty(method)) + ":" + OrEmpty(resource));
  const std::string response = Md5Hex(credentials + ":" + OrEmpty(nonce) + ":" + target);
  return std::string("Digest username=\"") + OrEmpty(user) + "\", realm=\"" + OrEmpty(realm) +
         "\", nonce=\"" + OrEmpty(nonce) + "\", response=\"" + response + "\"";
}

}  // namespace orvex
