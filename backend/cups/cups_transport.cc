#include "backend/cups/cups_transport.h"

#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "backend/cups/cups_auth.h"
#include "util/exec.h"

namespace orvex {
namespace {

constexpr int kMaxAttempts = 3;
constexpr size_t kMaxAuthorization = 1023;
// Buffers for the sub-fields of a Digest challenge.
constexpr int kChallengeFieldSize = 256;
// Time the server gets to come back after its init script's "restart".
constexpr unsigned kRestartPauseSeconds = 2;

void SetAuthorization(std::string value) {
  if (value.size() > kMaxAuthorization) value.resize(kMaxAuthorization);
  CupsAuthorization() = std::move(value);
}

// Fills the Authorization value from the challenge of a 401 answer.
void AnswerChallenge(const std::string& challenge, http_t* connection, const char* resource,
                     const char* user, const char* password) {
  if (challenge.compare(0, 5, "Basic") == 0) {
    SetAuthorization(BasicAuthorization(user, password));
    return;
  }
  char realm[kChallengeFieldSize] = "";
  char nonce[kChallengeFieldSize] = "";
  httpGetSubField2(connection, HTTP_FIELD_WWW_AUTHENTICATE, "realm", realm, sizeof realm);
  httpGetSubField2(connection, HTTP_FIELD_WWW_AUTHENTICATE, "nonce", nonce, sizeof nonce);
  SetAuthorization(DigestAuthorization(user, password, realm, nonce, "POST", resource));
}

bool IsNetworkDown(int error) {
  return error == ENETDOWN || error == ENETUNREACH || error == EHOSTUNREACH;
}

void SetRequestFields(http_t* connection, ipp_t* request) {
  char length[32];
  std::snprintf(length, sizeof length, "%u", static_cast<unsigned>(ippLength(request)));
  char host[256] = "";
  httpGetHostname(connection, host, sizeof host);
  httpClearFields(connection);
  httpSetField(connection, HTTP_FIELD_HOST, host);
  httpSetField(connection, HTTP_FIELD_CONTENT_LENGTH, length);
  httpSetField(connection, HTTP_FIELD_CONTENT_TYPE, "application/ipp");
  const std::string& authorization = CupsAuthorization();
  if (!authorization.empty()) {
    httpSetField(connection, HTTP_FIELD_AUTHORIZATION, authorization.c_str());
  }
}

// The locale's name as a language tag: a server refuses a codeset or a
// modifier ("C.UTF-8", "de_DE@euro"), so only language and territory go.
std::string LocaleLanguage() {
  std::string name = std::setlocale(LC_ALL, nullptr);
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "POSIX") name = "C";
  return name;
}

}  // namespace

CupsSettings& CupsServerSettings() {
  static CupsSettings settings;
  return settings;
}

std::string& CupsAuthorization() {
  static std::string authorization;
  return authorization;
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
  IppMessage request(ippNew());
  ippSetVersion(request.get(), 1, 1);
  ippSetOperation(request.get(), static_cast<ipp_op_t>(operation));
  ippSetRequestId(request.get(), 1);
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr,
               "us-ascii");
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_LANGUAGE, "attributes-natural-language",
               nullptr, LocaleLanguage().c_str());
  return request;
}

IppMessage SendIppRequest(http_t* connection, IppMessage request, const char* resource,
                          const char* user, const char* password) {
  if (!connection || !request || !resource) return nullptr;

  IppMessage reply;
  for (int attempts = 0; !reply && attempts < kMaxAttempts;) {
    ++attempts;
    SetRequestFields(connection, request.get());
    if (httpPost(connection, resource)) {
      if (httpReconnect2(connection, kCupsConnectTimeoutMs, nullptr)) break;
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
        httpFlush(connection);
        break;
      }
      AnswerChallenge(challenge, connection, resource, user, password);
      httpFlush(connection);
      continue;
    }
    if (status == HTTP_STATUS_ERROR) {
      const int error = httpError(connection);
      std::fprintf(stderr, "HTTP Error: %d\n", error);
      if (IsNetworkDown(error)) break;
      const CupsSettings& settings = CupsServerSettings();
      if (settings.autoRestart && settings.initScript) {
        ExecProgram(settings.initScript->c_str(), 1, 0, 0, 0, 0, "restart", nullptr);
        sleep(kRestartPauseSeconds);
      }
      continue;
    }
    if (status == HTTP_STATUS_OK) {
      IppMessage answer(ippNew());
      if (ippRead(connection, answer.get()) == IPP_STATE_ERROR) break;
      reply = std::move(answer);
      continue;
    }
    httpFlush(connection);
    break;
  }
  httpFlush(connection);
  return reply;
}

const char* DefaultInitScript() {
  return access("/etc/rc.d/init.d/cups", X_OK) == 0 ? "/etc/rc.d/init.d/cups" : "/etc/init.d/cups";
}

int StartCupsServer() {
  if (FindProcess("cupsd")) return 0;
  CupsSettings& settings = CupsServerSettings();
  if (!settings.initScript) settings.initScript = DefaultInitScript();
  return ExecProgram(settings.initScript->c_str(), 1, 0, 0, 0, 0, "start", nullptr);
}

}  // namespace orvex
