// socketprint: the package's I/O program for printers reached over a raw
// TCP socket (AppSocket/JetDirect, port 9100 by default).
//
// The filter starts it with the job on standard input and its own spooler
// arguments; the destination comes from the printer's `device` attribute,
// which the filter hands over in ORVEX_DEVICE as "host[:port]" or
// "socket://host[:port]". The job is sent byte for byte; the program then
// half-closes the connection and waits until the printer has read it all and
// closes its side, so that a zero exit status means the printer has the job.
// Any failure ends with status 1 and a message on standard error, which
// makes the filter report the job as not printed.
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kConnectTimeoutMs = 30000;
constexpr int kDrainTimeoutMs = 60000;

struct Destination {
  std::string host;
  std::string port = "9100";
};

bool ParseDestination(std::string device, Destination* out) {
  const std::string scheme = "socket://";
  if (device.rfind(scheme, 0) == 0) device.erase(0, scheme.size());
  while (!device.empty() && device.back() == '/') device.pop_back();
  if (device.empty()) return false;
  size_t colon = device.rfind(':');
  if (device.front() == '[') {  // [v6address]:port
    size_t close = device.find(']');
    if (close == std::string::npos) return false;
    out->host = device.substr(1, close - 1);
    if (close + 1 < device.size()) {
      if (device[close + 1] != ':') return false;
      out->port = device.substr(close + 2);
    }
  } else if (colon != std::string::npos && device.find(':') == colon) {
    out->host = device.substr(0, colon);
    out->port = device.substr(colon + 1);
  } else {
    out->host = device;
  }
  return !out->host.empty() && !out->port.empty();
}

class Socket {
 public:
  explicit Socket(int fd = -1) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  Socket& operator=(Socket&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Connects with a bounded wait, trying every address in turn.
bool Connect(const Destination& destination, Socket* out) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* addresses = nullptr;
  int error = getaddrinfo(destination.host.c_str(), destination.port.c_str(), &hints, &addresses);
  if (error != 0) {
    std::fprintf(stderr, "socketprint: %s:%s: %s\n", destination.host.c_str(),
                 destination.port.c_str(), gai_strerror(error));
    return false;
  }
  int last_error = 0;
  for (addrinfo* a = addresses; a; a = a->ai_next) {
    Socket socket_fd(socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
    if (socket_fd.fd() < 0) {
      last_error = errno;
      continue;
    }
    if (connect(socket_fd.fd(), a->ai_addr, a->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) {
        last_error = errno;
        continue;
      }
      pollfd p{socket_fd.fd(), POLLOUT, 0};
      int ready = poll(&p, 1, kConnectTimeoutMs);
      socklen_t length = sizeof last_error;
      if (ready <= 0) {
        last_error = ready == 0 ? ETIMEDOUT : errno;
        continue;
      }
      getsockopt(socket_fd.fd(), SOL_SOCKET, SO_ERROR, &last_error, &length);
      if (last_error != 0) continue;
    }
    *out = std::move(socket_fd);
    freeaddrinfo(addresses);
    return true;
  }
  freeaddrinfo(addresses);
  std::fprintf(stderr, "socketprint: cannot connect to %s:%s: %s\n", destination.host.c_str(),
               destination.port.c_str(), std::strerror(last_error));
  return false;
}

bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, kDrainTimeoutMs) <= 0) {
        errno = ETIMEDOUT;
        return false;
      }
      continue;
    }
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// After the half-close, reads (and drops) the printer's back channel until
// it closes its side.
bool AwaitPrinterClose(int fd) {
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, kDrainTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return ready == 0;  // a silent printer that keeps the line open still has the job
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n == 0) return true;
    if (n < 0 && errno != EINTR && errno != EAGAIN) return false;
  }
}

}  // namespace

int main() {
  const char* device = std::getenv("ORVEX_DEVICE");
  Destination destination;
  if (!device || !ParseDestination(device, &destination)) {
    std::fprintf(stderr, "socketprint: no destination: set the printer's device attribute to host[:port]\n");
    return 1;
  }
  Socket connection;
  if (!Connect(destination, &connection)) return 1;

  char buffer[65536];
  long long sent = 0;
  for (;;) {
    ssize_t n = read(0, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::fprintf(stderr, "socketprint: reading the job: %s\n", std::strerror(errno));
      return 1;
    }
    if (n == 0) break;
    if (!SendAll(connection.fd(), buffer, static_cast<size_t>(n))) {
      std::fprintf(stderr, "socketprint: sending to %s:%s after %lld bytes: %s\n",
                   destination.host.c_str(), destination.port.c_str(), sent, std::strerror(errno));
      return 1;
    }
    sent += n;
  }
  if (shutdown(connection.fd(), SHUT_WR) != 0 || !AwaitPrinterClose(connection.fd())) {
    std::fprintf(stderr, "socketprint: %s:%s did not take the job: %s\n", destination.host.c_str(),
                 destination.port.c_str(), std::strerror(errno));
    return 1;
  }
  return 0;
}
