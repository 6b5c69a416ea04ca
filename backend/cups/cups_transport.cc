#include "backend/cups/cups_transport.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "backend/cups/cups_auth.h"
#include "util/subprocess.h"
#include "util/unique_fd.h"
#include "util/system.h"

namespace orvex {
namespace {

constexpr int kMaxAttempts = 3;
constexpr size_t kMaxAuthorization = 1023;
// Buffers for the sub-fields of a Digest challenge.
constexpr int kChallengeFieldSize = 256;
// Time the server gets to come back after its init script's "restart".
constexpr unsigned kRestartPauseSeconds = 2;
using Clock = std::chrono::steady_clock;

void SetAuthorization(std::string& authorization, std::string value) {
  if (value.size() > kMaxAuthorization) value.resize(kMaxAuthorization);
  authorization = std::move(value);
}

// Fills the Authorization value from the challenge of a 401 answer.
void AnswerChallenge(std::string& authorization, const std::string& challenge, http_t* connection,
                     const char* resource, const char* user, const char* password) {
  if (challenge.compare(0, 5, "Basic") == 0) {
    SetAuthorization(authorization, BasicAuthorization(user, password));
    return;
  }
  char realm[kChallengeFieldSize] = "";
  char nonce[kChallengeFieldSize] = "";
  httpGetSubField2(connection, HTTP_FIELD_WWW_AUTHENTICATE, "realm", realm, sizeof realm);
  httpGetSubField2(connection, HTTP_FIELD_WWW_AUTHENTICATE, "nonce", nonce, sizeof nonce);
  SetAuthorization(authorization, DigestAuthorization(user, password, realm, nonce, "POST", resource));
}

bool IsNetworkDown(int error) {
  return error == ENETDOWN || error == ENETUNREACH || error == EHOSTUNREACH;
}

void SetRequestFields(const std::string& authorization, http_t* connection, ipp_t* request) {
  char length[32];
  std::snprintf(length, sizeof length, "%u", static_cast<unsigned>(ippLength(request)));
  char host[256] = "";
  httpGetHostname(connection, host, sizeof host);
  httpClearFields(connection);
  httpSetField(connection, HTTP_FIELD_HOST, host);
  httpSetField(connection, HTTP_FIELD_CONTENT_LENGTH, length);
  httpSetField(connection, HTTP_FIELD_CONTENT_TYPE, "application/ipp");
  if (!authorization.empty()) {
    httpSetField(connection, HTTP_FIELD_AUTHORIZATION, authorization.c_str());
  }
}

// A reader over a reply already in memory, for ippReadIO.
struct ReplyBody {
  const std::string& bytes;
  size_t offset = 0;
};

ssize_t ReadFromBody(void* context, ipp_uchar_t* buffer, size_t wanted) {
  auto* body = static_cast<ReplyBody*>(context);
  size_t n = std::min(wanted, body->bytes.size() - body->offset);
  std::memcpy(buffer, body->bytes.data() + body->offset, n);
  body->offset += n;
  return static_cast<ssize_t>(n);
}

// Reads the whole HTTP body first and decodes it from memory. Decoding
// straight from the connection makes libcups fetch a long reply (a server's
// job list) a few bytes at a time, each fetch a wait on the socket: hundreds
// of jobs cost thousands of system calls on every filter start.
// Reads the body into `bytes` within the bounds; false when it did not end
// within them, the connection then being shut down so that nothing reads
// on from it.
bool ReadBody(http_t* connection, Clock::time_point deadline, std::string& bytes) {
  char buffer[65536];
  for (;;) {
    ssize_t n = httpRead2(connection, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0 || bytes.size() + static_cast<size_t>(n) > kCupsMaxReplyBytes || Clock::now() > deadline) {
      httpShutdown(connection);
      return false;
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

IppMessage ReadIppReply(http_t* connection, Clock::time_point deadline, std::string& failure) {
  std::string bytes;
  if (!ReadBody(connection, deadline, bytes)) {
    std::fprintf(stderr, "CUPS reply not read: larger than %zu bytes, later than %d s or broken\n",
                 kCupsMaxReplyBytes, kCupsReplySeconds);
    failure = "the reply was larger than " + std::to_string(kCupsMaxReplyBytes >> 20) + " MB, later than " +
              std::to_string(kCupsReplySeconds) + " s or broken off";
    return nullptr;
  }
  IppMessage reply = DecodeIppReply(bytes);
  if (!reply) failure = "the reply is not an IPP message";
  return reply;
}

// The words for a connection that failed while the response was awaited.
std::string ConnectionFailure(int error) {
  if (error == ETIMEDOUT) {
    return "no answer within " + std::to_string(static_cast<int>(kCupsReadTimeoutSeconds)) + " s";
  }
  // libcups's word for a status line it cannot read.
  if (error == EINVAL) return "the answer is not HTTP";
  return std::string("the connection failed: ") + std::strerror(error);
}

// Discards the rest of a response within the same bounds (httpFlush reads
// as long as the server sends).
void DiscardBody(http_t* connection, Clock::time_point deadline) {
  std::string ignored;
  ReadBody(connection, deadline, ignored);
}

// Runs the init script with one argument and waits for it; the exit
// status, 0 when a signal ended it, -1 when it could not start. It must not
// read the filter's input, the job.
int RunInitScript(const std::string& script, const char* argument) {
  ChildStdio stdio;
  stdio.in = ChildStream::Null();
  std::optional<Subprocess> child = Subprocess::Start(script, {script, argument}, std::move(stdio));
  if (!child) return -1;
  ExitStatus status = child->Wait();
  return status.exited() ? status.code() : 0;
}

}  // namespace

std::string NaturalLanguage(std::string_view locale) {
  // A locale of mixed categories: "LC_CTYPE=C.UTF-8;LC_NUMERIC=C;...".
  if (locale.find('=') != std::string_view::npos) {
    std::string_view messages;
    for (size_t at = 0; at <= locale.size();) {
      const size_t end = std::min(locale.find(';', at), locale.size());
      const std::string_view item = locale.substr(at, end - at);
      if (item.starts_with("LC_MESSAGES=")) messages = item.substr(12);
      at = end + 1;
    }
    locale = messages;
  }
  // language[_territory][.codeset][@modifier]
  locale = locale.substr(0, locale.find_first_of(".@"));
  const size_t underscore = locale.find('_');
  const std::string_view language = locale.substr(0, underscore);
  const std::string_view territory =
      underscore == std::string_view::npos ? std::string_view() : locale.substr(underscore + 1);
  auto all = [](std::string_view text, int (*test)(int)) {
    return std::all_of(text.begin(), text.end(), [test](char c) { return test(static_cast<unsigned char>(c)); });
  };
  auto lower = [](std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  // ISO 639 codes have two or three letters; "C" and "POSIX" name none.
  if (language.size() < 2 || language.size() > 3 || !all(language, isalpha)) return "en";
  std::string tag = lower(language);
  if ((territory.size() == 2 && all(territory, isalpha)) || (territory.size() == 3 && all(territory, isdigit))) {
    tag += "-" + lower(territory);
  }
  return tag;
}

std::string ConnectFailure(const char* address, int port) {
  if (!address) return "no server address";
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int error = getaddrinfo(address, std::to_string(port).c_str(), &hints, &found); error != 0) {
    return gai_strerror(error);
  }
  int error = ETIMEDOUT;
  for (addrinfo* at = found; at; at = at->ai_next) {
    UniqueFd fd(socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol));
    if (!fd) continue;
    timeval wait{kCupsConnectTimeoutMs / 1000, 0};
    setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    if (connect(fd.get(), at->ai_addr, at->ai_addrlen) == 0) {
      freeaddrinfo(found);
      return "the server answered only later";
    }
    error = errno == EINPROGRESS ? ETIMEDOUT : errno;
  }
  freeaddrinfo(found);
  return std::strerror(error);
}

IppMessage DecodeIppReply(const std::string& bytes) {
  ReplyBody body{bytes};
  IppMessage answer(ippNew());
  if (ippReadIO(&body, ReadFromBody, 1, nullptr, answer.get()) != IPP_STATE_DATA) return nullptr;
  return answer;
}

HttpConnection ConnectCupsServer(const char* address, int port) {
  if (!address) return nullptr;
  HttpConnection connection(httpConnect2(address, port, nullptr, AF_UNSPEC,
                                         HTTP_ENCRYPTION_IF_REQUESTED, 1,
                                         kCupsConnectTimeoutMs, nullptr));
  // Without a timeout a blocking connection waits for response data forever.
  if (connection) httpSetTimeout(connection.get(), kCupsReadTimeoutSeconds, nullptr, nullptr);
  return connection;
}

IppMessage NewIppRequest(int operation) {
  const char* locale = std::setlocale(LC_ALL, nullptr);
  IppMessage request(ippNew());
  ippSetVersion(request.get(), 1, 1);
  ippSetOperation(request.get(), static_cast<ipp_op_t>(operation));
  ippSetRequestId(request.get(), 1);
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr,
               "us-ascii");
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_LANGUAGE, "attributes-natural-language",
               nullptr, NaturalLanguage(locale ? locale : "C").c_str());
  return request;
}

IppMessage SendIppRequest(CupsServer& server, http_t* connection, IppMessage request,
                          const char* resource, const char* user, const char* password) {
  if (!connection || !request || !resource) return nullptr;

  IppMessage reply;
  std::string failure;
  Clock::time_point deadline = Clock::now();
  for (int attempts = 0; !reply && attempts < kMaxAttempts;) {
    ++attempts;
    deadline = Clock::now() + std::chrono::seconds(kCupsReplySeconds);
    SetRequestFields(server.authorization, connection, request.get());
    if (httpPost(connection, resource)) {
      failure = std::string("the request could not be sent: ") + std::strerror(httpError(connection));
      if (httpReconnect2(connection, kCupsConnectTimeoutMs, nullptr)) {
        const CupsSettings& settings = server.settings;
        failure = "cannot connect again: " +
                  ConnectFailure(settings.address ? settings.address->c_str() : nullptr, settings.port);
        break;
      }
      continue;
    }
    ippSetState(request.get(), IPP_STATE_IDLE);
    ippWrite(connection, request.get());

    http_status_t status;
    do {
      status = httpUpdate(connection);
    } while (status == HTTP_STATUS_CONTINUE);

    if (status == HTTP_STATUS_UNAUTHORIZED) {
      // Read before the flush: the challenge belongs to this response.
      const char* field = httpGetField(connection, HTTP_FIELD_WWW_AUTHENTICATE);
      const std::string challenge = field ? field : "";
      if (!password || !*password) {
        failure = "the server asks for a user and password, and the configuration sets no password";
        DiscardBody(connection, deadline);
        break;
      }
      failure = "the server refused the configured user and password";
      AnswerChallenge(server.authorization, challenge, connection, resource, user, password);
      DiscardBody(connection, deadline);
      continue;
    }
    if (status == HTTP_STATUS_ERROR) {
      const int error = httpError(connection);
      std::fprintf(stderr, "HTTP Error: %d\n", error);
      failure = ConnectionFailure(error);
      if (IsNetworkDown(error)) break;
      const CupsSettings& settings = server.settings;
      if (settings.autoRestart && settings.initScript) {
        RunInitScript(*settings.initScript, "restart");
        sleep(kRestartPauseSeconds);
      }
      continue;
    }
    if (status == HTTP_STATUS_OK) {
      reply = ReadIppReply(connection, deadline, failure);
      if (!reply) break;
      continue;
    }
    failure = "HTTP status " + std::to_string(static_cast<int>(status)) + " " + httpStatus(status);
    DiscardBody(connection, deadline);
    break;
  }
  DiscardBody(connection, deadline);
  server.failure = reply ? "" : failure;
  return reply;
}

const char* DefaultInitScript() {
  return access("/etc/rc.d/init.d/cups", X_OK) == 0 ? "/etc/rc.d/init.d/cups" : "/etc/init.d/cups";
}

int StartCupsServer(CupsSettings& settings) {
  if (FindProcess("cupsd")) return 0;
  if (!settings.initScript) settings.initScript = DefaultInitScript();
  return RunInitScript(*settings.initScript, "start");
}

}  // namespace orvex
