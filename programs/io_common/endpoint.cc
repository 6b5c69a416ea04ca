/*
 * Splits an address text into host and port and joins them again. ParseEndpoint starts from the
 * default port and replaces it only when the text has one; host and port are checked together at
 * the end.
 */
#include "programs/io_common/endpoint.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

namespace orvex::io {
namespace {

bool IsPort(std::string_view text) {
  // Five digits at most keep stoi from overflowing: 99999 is converted, then refused by the range.
  if (text.empty() || text.size() > 5) return false;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    return false;
  }
  int value = std::stoi(std::string(text));
  return value >= 1 && value <= 65535;
}

bool HasBlank(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return std::isspace(static_cast<unsigned char>(c)) || std::iscntrl(static_cast<unsigned char>(c)); });
}

}  // namespace

std::string Endpoint::ToString() const {
  if (host.find(':') != std::string::npos) return "[" + host + "]:" + port;
  return host + ":" + port;
}

std::optional<Endpoint> ParseEndpoint(std::string_view text, std::string_view default_port) {
  Endpoint endpoint;
  std::string_view port = default_port;
  if (!text.empty() && text.front() == '[') {
    size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    endpoint.host = text.substr(1, close - 1);
    std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
    }
  } else {
    size_t colon = text.find(':');
    // Exactly one colon means host:port; "::1" has two and is taken whole, with the default port.
    if (colon != std::string_view::npos && text.rfind(':') == colon) {
      endpoint.host = text.substr(0, colon);
      port = text.substr(colon + 1);
    } else {
      endpoint.host = text;
      // More than one colon: only a bare IPv6 address may have them.
      in6_addr address;
      if (colon != std::string_view::npos && inet_pton(AF_INET6, endpoint.host.c_str(), &address) != 1) {
        return std::nullopt;
      }
    }
  }
  // An empty port, as in "host:", fails here rather than falling back to the default, and a bad
  // default_port fails too.
  if (endpoint.host.empty() || HasBlank(endpoint.host) || !IsPort(port)) return std::nullopt;
  endpoint.port = port;
  return endpoint;
}

}  // namespace orvex::io
