/*
 * Runs a small HTTP server on a thread of its own, driven by one poll loop. The constructor binds
 * and listens before starting that thread, so port() can be used as soon as it returns. Received
 * bytes collect in a buffer per connection; TakeRequest cuts whole requests off it, and each is
 * recorded, then passed to the handler, whose answer decides what happens to the connection. The
 * handler runs on the server thread, so a slow one delays all connections. The mutex guards just
 * the recorded requests, which Requests copies out for the test's thread.
 */
#include "tests/backend/cups/fake_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

namespace orvex::testing {
namespace {

// Owns its socket: whoever closes fd early must set it to -1, or the destructor would close that
// number a second time.
struct Client {
  int fd = -1;
  int number = 0;
  std::string buffer;
  bool silent = false;
  ~Client() {
    if (fd >= 0) close(fd);
  }
};

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Takes one complete request off the front of `buffer`; false while it is
// still incomplete.
bool TakeRequest(std::string& buffer, HttpRequest& request) {
  // For "POST /a HTTP/1.1", "Content-Length: 5" and the body "hello", the blank line is found at
  // 35, so 35 + 4 + 5 = 44 bytes must be present.
  size_t end = buffer.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  std::string head = buffer.substr(0, end);
  size_t line_end = head.find("\r\n");
  std::string line = head.substr(0, line_end);
  size_t space = line.find(' ');
  request.method = line.substr(0, space);
  request.target = line.substr(space + 1, line.find(' ', space + 1) - space - 1);
  request.headers.clear();
  // A head without header lines has no line break, so the loop below is skipped.
  size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    size_t next = head.find("\r\n", pos);
    if (next == std::string::npos) next = head.size();
    std::string field = head.substr(pos, next - pos);
    size_t colon = field.find(':');
    if (colon != std::string::npos) {
      size_t value = field.find_first_not_of(' ', colon + 1);
      request.headers[Lower(field.substr(0, colon))] =
          value == std::string::npos ? "" : field.substr(value);
    }
    pos = next + 2;
  }
  size_t length = 0;
  if (auto it = request.headers.find("content-length"); it != request.headers.end()) {
    length = std::strtoul(it->second.c_str(), nullptr, 10);
  }
  // The buffer is untouched until the body is complete, so the next call parses the head afresh.
  if (buffer.size() < end + 4 + length) return false;
  request.body = buffer.substr(end + 4, length);
  // Bytes past this request stay, as they may begin the next one on the same connection.
  buffer.erase(0, end + 4 + length);
  return true;
}

void WriteAllBytes(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished peer into
    // an error instead of a SIGPIPE that would end the test program.
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

HttpAnswer HttpAnswer::Bytes(std::string bytes, bool close) {
  HttpAnswer answer;
  answer.bytes = std::move(bytes);
  answer.close = close;
  return answer;
}

HttpAnswer HttpAnswer::Reset() {
  HttpAnswer answer;
  answer.kind = Kind::kReset;
  return answer;
}

HttpAnswer HttpAnswer::Silent() {
  HttpAnswer answer;
  answer.kind = Kind::kSilent;
  return answer;
}

std::string HttpResponse(int status, const std::string& reason, const std::string& extra_headers,
                         const std::string& body) {
  // Status 200, reason "OK", no extra headers and body "hi" give a Content-Length of 2, counted in
  // bytes.
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + extra_headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

FakeHttpServer::FakeHttpServer(Handler handler) : handler_(std::move(handler)) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in address is still zero, so the kernel picks a free one, and getsockname below reads
  // it back.
  bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(listen_fd_, 16);
  socklen_t size = sizeof address;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  if (pipe2(wake_fds_, O_CLOEXEC) != 0) wake_fds_[0] = wake_fds_[1] = -1;
  // Started last, because Run uses the descriptors set up above.
  thread_ = std::thread([this] { Run(); });
}

FakeHttpServer::~FakeHttpServer() {
  if (wake_fds_[1] >= 0) {
    char byte = 0;
    (void)!write(wake_fds_[1], &byte, 1);
  }
  // The thread polls these descriptors, so they are closed only after it has ended.
  thread_.join();
  for (int fd : {listen_fd_, wake_fds_[0], wake_fds_[1]}) {
    if (fd >= 0) close(fd);
  }
}

std::vector<HttpRequest> FakeHttpServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void FakeHttpServer::Run() {
  std::vector<std::unique_ptr<Client>> clients;
  int accepted = 0;
  for (;;) {
    // The wake pipe and listener take slots 0 and 1, so clients[i] sits in slot i + 2.
    std::vector<pollfd> fds = {{wake_fds_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    for (const auto& client : clients) fds.push_back({client->fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    // Returning destroys the client list, which closes the remaining connections.
    if (fds[0].revents) return;
    if (fds[1].revents & POLLIN) {
      int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        auto client = std::make_unique<Client>();
        client->fd = fd;
        client->number = ++accepted;
        // Appended behind the clients already polled, so their slots still match; this one is
        // first read on a later pass.
        clients.push_back(std::move(client));
      }
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      Client& client = *clients[i - 2];
      char chunk[4096];
      ssize_t n = recv(client.fd, chunk, sizeof chunk, 0);
      if (n <= 0) {
        close(client.fd);
        client.fd = -1;
        continue;
      }
      client.buffer.append(chunk, static_cast<size_t>(n));
      HttpRequest request;
      // One read may complete several requests. They are answered in order until the connection
      // goes silent or is closed.
      while (!client.silent && client.fd >= 0 && TakeRequest(client.buffer, request)) {
        request.connection = client.number;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          request.index = static_cast<int>(requests_.size());
          requests_.push_back(request);
        }
        // Called with the mutex released, so the handler may itself call Requests, which already
        // includes this request.
        HttpAnswer answer = handler_(request);
        if (answer.kind == HttpAnswer::Kind::kSilent) {
          // The socket stays open and is still read, but nothing more is parsed, recorded or
          // answered on it.
          client.silent = true;
        } else if (answer.kind == HttpAnswer::Kind::kReset) {
          // Lingering switched on with a zero timeout makes close send a reset instead of an
          // orderly end.
          linger hard{1, 0};
          setsockopt(client.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
          close(client.fd);
          client.fd = -1;
        } else {
          WriteAllBytes(client.fd, answer.bytes);
          if (answer.close) {
            close(client.fd);
            client.fd = -1;
          }
        }
      }
    }
    // Closed clients are removed only after the loop, since erasing earlier would shift the slots
    // it relies on.
    std::erase_if(clients, [](const auto& client) { return client->fd < 0; });
  }
}

}  // namespace orvex::testing
