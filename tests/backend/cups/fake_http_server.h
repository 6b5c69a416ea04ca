// A scripted HTTP/1.1 server on 127.0.0.1 for transport tests.
//
// It records every request that reaches it (request line, headers, body,
// and which connection carried it) and answers each one as the test's
// handler says: with raw response bytes, by resetting the connection, or
// not at all. It serves any number of connections at once from one thread
// and stops, closing everything, when destroyed.
#ifndef ORVEX_TESTS_BACKEND_CUPS_FAKE_HTTP_SERVER_H_
#define ORVEX_TESTS_BACKEND_CUPS_FAKE_HTTP_SERVER_H_

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvex::testing {

struct HttpRequest {
  std::string method;
  std::string target;
  // Header names in lower case; the last of repeated names wins.
  std::map<std::string, std::string> headers;
  std::string body;
  int connection = 0;  // 1 for the first connection accepted, and so on
  int index = 0;       // 0 for the first request received
};

struct HttpAnswer {
  enum class Kind { kBytes, kReset, kSilent };
  Kind kind = Kind::kBytes;
  std::string bytes;
  bool close = false;  // close the connection after the bytes

  static HttpAnswer Bytes(std::string bytes, bool close = false);
  static HttpAnswer Reset();
  static HttpAnswer Silent();
};

// A complete response with Content-Length, plus `extra_headers` (each line
// ending in \r\n).
std::string HttpResponse(int status, const std::string& reason, const std::string& extra_headers,
                         const std::string& body);

class FakeHttpServer {
 public:
  using Handler = std::function<HttpAnswer(const HttpRequest&)>;

  explicit FakeHttpServer(Handler handler);
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  int port() const { return port_; }
  std::vector<HttpRequest> Requests() const;

 private:
  void Run();

  Handler handler_;
  int listen_fd_ = -1;
  int wake_fds_[2] = {-1, -1};
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<HttpRequest> requests_;
  std::thread thread_;
};

}  // namespace orvex::testing

#endif  // ORVEX_TESTS_BACKEND_CUPS_FAKE_HTTP_SERVER_H_
