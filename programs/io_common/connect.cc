/*
 * Connect hands ConnectOnce to Retry; each try resolves the name afresh and goes through the
 * addresses in order until ConnectAddress succeeds on one. ConnectAddress in turn goes through
 * candidate source ports, with a new socket for each, and bounds the wait by polling a
 * non-blocking connect. The knowledge that low ports are forbidden outlives the try in
 * g_reserved_permitted, so later tries go straight to an ordinary port.
 */
#include "programs/io_common/connect.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace orvex::io {
namespace {

struct AddrInfoDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoDeleter>;

// Yields 512 distinct ports: the 11 from 721 to 731, then the other 501 downwards.
std::vector<int> ReservedPorts() {
  std::vector<int> ports;
  for (int port = 721; port <= 731; ++port) ports.push_back(port);
  for (int port = 1023; port >= 512; --port) {
    if (port < 721 || port > 731) ports.push_back(port);
  }
  return ports;
}

// Binds to the wildcard address of the peer's family, since the local address must match the
// socket's family. On failure errno is left for the caller, which tells a taken port from a
// forbidden one by it.
bool BindPort(int fd, const addrinfo& address, int port) {
  sockaddr_storage local{};
  socklen_t length = 0;
  if (address.ai_family == AF_INET6) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&local);
    v6->sin6_family = AF_INET6;
    v6->sin6_addr = in6addr_any;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    length = sizeof *v6;
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&local);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_ANY);
    v4->sin_port = htons(static_cast<uint16_t>(port));
    length = sizeof *v4;
  }
  return bind(fd, reinterpret_cast<sockaddr*>(&local), length) == 0;
}

// Waits for a non-blocking connect to finish; 0 or the error.
int FinishConnect(int fd, std::chrono::milliseconds wait) {
  pollfd p{fd, POLLOUT, 0};
  int ready;
  do {
    ready = poll(&p, 1, static_cast<int>(wait.count()));
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) return ETIMEDOUT;
  if (ready < 0) return errno;
  // Writable only means that the connect has ended; SO_ERROR tells whether it succeeded.
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

// Whether this process may bind ports below 1024; learned at the first try.
bool g_reserved_permitted = true;

// Connects to one address; 0 with the socket in *out, or the error.
int ConnectAddress(const addrinfo& address, std::chrono::milliseconds wait, SourcePort source,
                   UniqueFd* out) {
  // Port 0 stands for no bind at all, which leaves the choice to the kernel.
  const std::vector<int> ports = source == SourcePort::kReservedWhenPermitted && g_reserved_permitted
                                     ? ReservedPorts()
                                     : std::vector<int>{0};
  // Stands as the result when every reserved port is taken and no connect is ever made.
  int error = EADDRNOTAVAIL;
  for (int port : ports) {
    UniqueFd fd(socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                       address.ai_protocol));
    if (!fd) return errno;
    bool bound = false;
    if (port != 0) {
      bound = BindPort(fd.get(), address, port);
      if (!bound && errno != EACCES && errno != EPERM) continue;  // taken
      // Not ours to use: an ordinary port then, now and later.
      if (!bound) g_reserved_permitted = false;
    }
    error = connect(fd.get(), address.ai_addr, address.ai_addrlen) == 0 ? 0 : errno;
    if (error == EINPROGRESS) error = FinishConnect(fd.get(), wait);
    // The same source port towards the same printer may still be held by
    // an earlier job: take the next one.
    if (bound && (error == EADDRINUSE || error == EADDRNOTAVAIL)) continue;
    // Only a connected socket is handed over; on the other paths fd closes it.
    if (error == 0) *out = std::move(fd);
    return error;
  }
  return error;
}

}  // namespace

TryResult ConnectOnce(const Endpoint& endpoint, std::chrono::milliseconds wait, SourcePort source,
                      UniqueFd* connection) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int lookup = getaddrinfo(endpoint.host.c_str(), endpoint.port.c_str(), &hints, &found);
  if (lookup != 0) {
    // EAI_SYSTEM is the one code whose cause is in errno.
    std::string why = lookup == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(lookup);
    return TryFailure{Status::TryLater(endpoint.ToString() + ": " + why), true};
  }
  AddrInfoList addresses(found);
  int error = 0;
  for (const addrinfo* address = addresses.get(); address; address = address->ai_next) {
    // With several addresses failing, the last one's error is the one reported.
    error = ConnectAddress(*address, wait, source, connection);
    if (error == 0) return std::nullopt;
  }
  return TryFailure{Status::TryLater("cannot connect to " + endpoint.ToString() + ": " + std::strerror(error)), true};
}

Result<UniqueFd> Connect(const Endpoint& endpoint, const Patience& patience, SourcePort source) {
  UniqueFd connection;
  Status reached = Retry(patience, [&](std::chrono::milliseconds wait) {
    return ConnectOnce(endpoint, wait, source, &connection);
  });
  if (!reached.ok()) return reached;
  return connection;
}

}  // namespace orvex::io
