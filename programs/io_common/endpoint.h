// A printer's network address as the configuration writes it: "host",
// "host:port", "[IPv6 address]" or "[IPv6 address]:port"; an IPv6 address
// with no port may also stand without brackets. The port is a number.
#ifndef ORVEX_PROGRAMS_IO_COMMON_ENDPOINT_H_
#define ORVEX_PROGRAMS_IO_COMMON_ENDPOINT_H_

#include <optional>
#include <string>
#include <string_view>

namespace orvex::io {

struct Endpoint {
  std::string host;  // without brackets
  std::string port;  // decimal, 1-65535

  // "host:port", with an IPv6 host in brackets: for messages and URIs.
  std::string ToString() const;
};

// Null when `text` is empty, unbalanced or has a port that is not a number
// from 1 to 65535.
std::optional<Endpoint> ParseEndpoint(std::string_view text, std::string_view default_port);

}  // namespace orvex::io

#endif  // ORVEX_PROGRAMS_IO_COMMON_ENDPOINT_H_
