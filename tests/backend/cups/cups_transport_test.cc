/*
 * Runs the CUPS transport code against small loopback servers that challenge, refuse, reset, stay
 * silent or never stop sending, and checks both the reply the caller gets and the requests the
 * server saw. Many cases go through a fixture helper that opens a connection and passes the shared
 * server state along. Credentials kept in that state carry over between calls, so the fixture
 * resets it around each case. Other cases check the language tag of a new request, changing the
 * process's locale and restoring it, and the start of the server through an init script that logs
 * its argument.
 */
#include "backend/cups/cups_transport.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "backend/cups/cups_auth.h"
#include "backend/cups/cups_loader.h"
#include "tests/backend/cups/cupsd_harness.h"
#include "tests/backend/cups/fake_http_server.h"
#include "tests/backend/cups/ipp_codec.h"
#include "tests/support/loopback.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/temp_dir.h"
#include "util/subprocess.h"
#include "util/system.h"
#include "util/report.h"

namespace orvex {
namespace {

// The backend state these cases work on, as a backend would own it.
CupsState& Cups() {
  // Created on first use and kept until the process ends, so it is shared by the cases here. Those
  // that change it run under TransportTest, which resets it.
  static CupsState state;
  return state;
}

using testing::FakeHttpServer;
using testing::HttpAnswer;
using testing::HttpRequest;
using testing::HttpResponse;

// The connection is left open unless close is set, so a client may send its next request over it.
HttpAnswer IppOk(bool close = false) {
  IppMessage reply = testing::NewIppReply(IPP_STATUS_OK);
  return HttpAnswer::Bytes(testing::IppHttpResponse(reply.get()), close);
}

// The header announces the close and the last argument carries it out, so a client has to connect
// again before it can answer the challenge.
HttpAnswer Unauthorized(const std::string& challenge) {
  return HttpAnswer::Bytes(HttpResponse(401, "Unauthorized",
                                        "Connection: close\r\nWWW-Authenticate: " + challenge +
                                            "\r\n",
                                        ""),
                           true);
}

// Answers 401 with `challenge` until a request carries an Authorization.
FakeHttpServer::Handler Challenging(std::string challenge) {
  // The challenge is captured by value because the handler is called long after this function has
  // returned. Whatever the Authorization header says is accepted, so a case that cares about its
  // content must check the recorded request.
  return [challenge](const HttpRequest& request) {
    return request.headers.count("authorization") ? IppOk() : Unauthorized(challenge);
  };
}

class TransportTest : public ::testing::Test {
 protected:
  // The script appends its first argument to the file "runs", one line for each call, so the file
  // shows how often and with what it was run. The script is only written here; a case that wants
  // it used must put script_ into the settings.
  void SetUp() override {
    Cups() = CupsState{};
    Cups().server.authorization.clear();
    script_ = dir_.WriteScript("cups-init", "echo \"$1\" >> " + dir_.Path("runs") + "\n");
  }

  // A remembered Authorization would otherwise go out with the first request of the next case,
  // which may count on being challenged first.
  void TearDown() override {
    Cups() = CupsState{};
    Cups().server.authorization.clear();
    SetDebug(false);
  }

  // Every call opens a connection of its own, so credentials that show up again in a second call
  // can only come from Cups().server. The result is null when the exchange gave no reply.
  IppMessage Send(const FakeHttpServer& server, const char* user = nullptr,
                  const char* password = nullptr, const char* resource = "/") {
    HttpConnection connection = ConnectCupsServer("127.0.0.1", server.port());
    EXPECT_NE(connection, nullptr);
    return SendIppRequest(Cups().server, connection.get(), NewIppRequest(IPP_OP_CUPS_GET_PRINTERS), resource,
                          user, password);
  }

  // Cases that expect no run compare this with an empty string, as the file does not exist until
  // the script first runs.
  std::string ScriptRuns() { return test::ReadFile(dir_.Path("runs")); }

  test::TempDir dir_;
  std::string script_;
};

TEST_F(TransportTest, PlainServerGetsOnePostWithIppHeaders) {
  FakeHttpServer server([](const HttpRequest&) { return IppOk(); });
  IppMessage reply = Send(server);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(ippGetStatusCode(reply.get()), IPP_STATUS_OK);

  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const HttpRequest& post = requests[0];
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.target, "/");
  EXPECT_EQ(post.headers.count("authorization"), 0u);
  EXPECT_EQ(post.headers.at("content-type"), "application/ipp");
  EXPECT_EQ(post.headers.at("content-length"), std::to_string(post.body.size()));
  // libcups names a loopback peer "localhost", always with the port.
  EXPECT_EQ(post.headers.at("host"), "localhost:" + std::to_string(server.port()));

  IppMessage sent = testing::DecodeIpp(post.body);
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(ippGetOperation(sent.get()), IPP_OP_CUPS_GET_PRINTERS);
  EXPECT_EQ(ippGetRequestId(sent.get()), 1);
  // The decoded message is as long as the body, so nothing follows the IPP data. A request with a
  // document behind it would be longer.
  EXPECT_EQ(ippLength(sent.get()), post.body.size());
}

// Three requests are expected in all: one without credentials, its repeat after the 401, and a
// single one for the second call, which no longer needs the challenge.
TEST_F(TransportTest, BasicChallengeIsAnsweredAndRemembered) {
  FakeHttpServer server(Challenging("Basic realm=\"CUPS\", Local"));
  test::StderrCapture captured;
  SetDebug(true);
  ASSERT_NE(Send(server, "alice", "secret"), nullptr);

  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].headers.count("authorization"), 0u);
  EXPECT_EQ(requests[1].headers.at("authorization"), "Basic YWxpY2U6c2VjcmV0");
  // The server closed after its 401; the answer must come over a new connection.
  EXPECT_NE(requests[1].connection, requests[0].connection);

  // A later call of the same process sends the credentials at once.
  ASSERT_NE(Send(server, "alice", "secret"), nullptr);
  requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].headers.at("authorization"), "Basic YWxpY2U6c2VjcmV0");

  // Debug was on for the whole exchange, so this also covers the traces. Neither the password nor
  // the value of the Authorization header may appear in them.
  const std::string diagnostics = captured.Finish();
  EXPECT_EQ(diagnostics.find("secret"), std::string::npos);
  EXPECT_EQ(diagnostics.find("YWxpY2U6c2VjcmV0"), std::string::npos);
}

// A resource other than "/" is used because the path is part of what the digest is computed over.
// A digest made for the wrong path would differ from the expected header.
TEST_F(TransportTest, OtherChallengeIsAnsweredWithDigestOverPostAndResource) {
  FakeHttpServer server(Challenging("Digest realm=\"Orvex\", nonce=\"abc123\""));
  test::StderrCapture captured;
  SetDebug(true);
  ASSERT_NE(Send(server, "alice", "secret", "/admin/"), nullptr);

  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].target, "/admin/");
  // MD5(MD5("alice:Orvex:secret") ":abc123:" MD5("POST:/admin/")), worked out
  // independently of the code under test.
  const std::string expected = DigestAuthorization("alice", "secret", "Orvex", "abc123", "POST",
                                                   "/admin/");
  EXPECT_EQ(requests[1].headers.at("authorization"), expected);
  // Makes sure the header compared above really holds a digest, since two equal strings without
  // one would pass too.
  EXPECT_NE(expected.find("response=\""), std::string::npos);

  const std::string diagnostics = captured.Finish();
  EXPECT_EQ(diagnostics.find("secret"), std::string::npos);
  EXPECT_EQ(diagnostics.find("Digest"), std::string::npos);
}

// The literal pins the whole header: the fields, their order and quoting, and the hash. A change
// to any of them shows up here.
TEST_F(TransportTest, DigestResponseForRootResourceMatchesKnownValue) {
  FakeHttpServer server(Challenging("Digest realm=\"Orvex\", nonce=\"abc123\""));
  ASSERT_NE(Send(server, "alice", "secret", "/"), nullptr);
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].headers.at("authorization"),
            "Digest username=\"alice\", realm=\"Orvex\", nonce=\"abc123\", "
            "response=\"e201a8c6758884018c2913b6d4dff88e\"");
}

TEST_F(TransportTest, ChallengeWithoutPasswordEndsAfterOneAttempt) {
  // The cast gives both list elements the type const char*; a bare nullptr beside a string literal
  // would leave the loop's list without a common type. Null and empty must behave alike: one
  // request, no answer to the challenge, nothing remembered.
  for (const char* password : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(password ? "empty password" : "no password");
    FakeHttpServer server(Challenging("Basic realm=\"CUPS\""));
    EXPECT_EQ(Send(server, "alice", password), nullptr);
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_TRUE(Cups().server.authorization.empty());
  }
}

// The server refuses even requests with credentials, so only the limit on attempts ends the
// exchange. The 3 includes the first request.
TEST_F(TransportTest, RefusedCredentialsStopAfterThreeAttempts) {
  FakeHttpServer server([](const HttpRequest&) { return Unauthorized("Basic realm=\"CUPS\""); });
  EXPECT_EQ(Send(server, "alice", "wrong"), nullptr);
  EXPECT_EQ(server.Requests().size(), 3u);
}

// Only a 401 or a broken connection is worth another attempt. These statuses are final answers, so
// the server must see exactly one request.
TEST_F(TransportTest, OtherStatusesEndWithoutRetry) {
  for (int status : {400, 404, 500}) {
    SCOPED_TRACE(status);
    FakeHttpServer server([status](const HttpRequest&) {
      return HttpAnswer::Bytes(HttpResponse(status, "No", "", "nothing here"));
    });
    EXPECT_EQ(Send(server), nullptr);
    EXPECT_EQ(server.Requests().size(), 1u);
  }
}

// The HTTP exchange itself succeeds with a 200, so the failure lies in decoding the body. That
// must give a null reply and no second request.
TEST_F(TransportTest, UndecodableReplyGivesNoReply) {
  FakeHttpServer server([](const HttpRequest&) {
    return HttpAnswer::Bytes(
        HttpResponse(200, "OK", "Content-Type: application/ipp\r\n", "\x01\x01garbage"), true);
  });
  EXPECT_EQ(Send(server), nullptr);
  EXPECT_EQ(server.Requests().size(), 1u);
}

// autoRestart is not set here, so the case relies on its default being on. Request 0 is reset and
// request 1 answered, with one run of the script and a pause of at least two seconds between them.
TEST_F(TransportTest, ResetWithAutoRestartRunsInitScriptAndPauses) {
  Cups().server.settings.initScript = script_;
  FakeHttpServer server([](const HttpRequest& request) {
    return request.index == 0 ? HttpAnswer::Reset() : IppOk();
  });
  test::StderrCapture captured;
  const auto start = std::chrono::steady_clock::now();
  IppMessage reply = Send(server);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const std::string diagnostics = captured.Finish();

  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(server.Requests().size(), 2u);
  EXPECT_NE(diagnostics.find("HTTP Error: " + std::to_string(ECONNRESET) + "\n"),
            std::string::npos)
      << diagnostics;
  EXPECT_EQ(ScriptRuns(), "restart\n");
  EXPECT_GE(elapsed, std::chrono::seconds(2));
}

// With autoRestart off the script must stay unused even though its path is set. The output is
// compared whole, so each of the three attempts must write its error line once and nothing else.
TEST_F(TransportTest, ResetWithoutAutoRestartRetriesAtOnceThreeTimes) {
  Cups().server.settings.initScript = script_;
  Cups().server.settings.autoRestart = false;
  FakeHttpServer server([](const HttpRequest&) { return HttpAnswer::Reset(); });
  test::StderrCapture captured;
  EXPECT_EQ(Send(server), nullptr);
  const std::string diagnostics = captured.Finish();

  EXPECT_EQ(server.Requests().size(), 3u);
  const std::string line = "HTTP Error: " + std::to_string(ECONNRESET) + "\n";
  EXPECT_EQ(diagnostics, line + line + line);
  EXPECT_EQ(ScriptRuns(), "");
}

// Request 0 is never answered, so the client has to give up by itself and report ETIMEDOUT. The
// second attempt must use another connection, where a late answer to the first request cannot be
// mistaken for its own.
TEST_F(TransportTest, SilentServerTimesOutAndTheNextAttemptGoesThrough) {
  Cups().server.settings.autoRestart = false;
  FakeHttpServer server([](const HttpRequest& request) {
    return request.index == 0 ? HttpAnswer::Silent() : IppOk();
  });
  test::StderrCapture captured;
  IppMessage reply = Send(server);
  const std::string diagnostics = captured.Finish();

  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(diagnostics, "HTTP Error: " + std::to_string(ETIMEDOUT) + "\n");
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].connection, requests[0].connection);
}

TEST_F(TransportTest, VanishedServerEndsWithoutReply) {
  Cups().server.settings.autoRestart = false;
  HttpConnection connection;
  {
    // The inner block ends the server's life while the client's connection stays open, so the
    // request is sent to a peer that is already gone.
    FakeHttpServer server([](const HttpRequest&) { return IppOk(); });
    connection = ConnectCupsServer("127.0.0.1", server.port());
    ASSERT_NE(connection, nullptr);
  }
  test::StderrCapture captured;
  IppMessage reply = SendIppRequest(Cups().server, connection.get(), NewIppRequest(IPP_OP_GET_JOBS), "/",
                                    nullptr, nullptr);
  captured.Finish();
  EXPECT_EQ(reply, nullptr);
}

// A server that answers every request with a body that never ends: 200 or
// 404, chunked, chunk after chunk until the client goes.
class EndlessServer {
 public:
  // The socket is listening and its descriptor stored before the thread starts, because Serve()
  // reads listen_fd_ at once. A client may connect as soon as the constructor returns.
  explicit EndlessServer(int status) : status_(status) {
    test::LoopbackListener listener = test::ListenOnLoopback(4);
    listen_fd_ = listener.fd;
    port_ = listener.port;
    thread_ = std::thread([this] { Serve(); });
  }
  // The shutdown makes the blocked accept() fail, which ends Serve(). The descriptor is closed
  // only after the join, so the thread never works on a number that has been reused. The join also
  // waits for a reply still being sent, so the client must have closed its connection by then.
  ~EndlessServer() {
    shutdown(listen_fd_, SHUT_RDWR);
    thread_.join();
    close(listen_fd_);
  }
  int port() const { return port_; }

 private:
  void Serve() {
    for (;;) {
      int connection = accept(listen_fd_, nullptr, nullptr);
      if (connection < 0) return;
      char request[4096];
      // One read is enough, as the content of the request is not looked at. A client that leaves
      // without sending anything is dropped and the next one accepted.
      if (read(connection, request, sizeof request) <= 0) {
        close(connection);
        continue;
      }
      std::string head = "HTTP/1.1 " + std::to_string(status_) +
                         " X\r\nContent-Type: application/ipp\r\nTransfer-Encoding: chunked\r\n\r\n";
      // Chunk sizes are hexadecimal: 1000 is 4096, the length of the string that follows. The two
      // must change together. The final chunk of size 0 that would end the body is never sent.
      const std::string chunk = "1000\r\n" + std::string(4096, '\x01') + "\r\n";
      // Without MSG_NOSIGNAL, writing to a client that has left would raise SIGPIPE and kill the
      // whole test program. With it, send() fails and the loop ends.
      bool ok = send(connection, head.data(), head.size(), MSG_NOSIGNAL) > 0;
      while (ok) ok = send(connection, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0;
      close(connection);
    }
  }

  int status_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// The 401 round passes a user and password, so the path that answers a challenge is bounded as
// well.
TEST_F(TransportTest, EndlessReplyIsLeftWithinItsBounds) {
  for (int status : {200, 404, 401}) {
    EndlessServer server(status);
    // Declared after the server and therefore destroyed before it. That order matters: the closed
    // connection ends the server's endless sending, without which its destructor would wait
    // forever.
    HttpConnection connection = ConnectCupsServer("127.0.0.1", server.port());
    ASSERT_NE(connection, nullptr);
    test::StderrCapture captured;
    const auto start = std::chrono::steady_clock::now();
    IppMessage reply = SendIppRequest(Cups().server, connection.get(),
                                      NewIppRequest(IPP_OP_CUPS_GET_PRINTERS), "/", "u", "p");
    const auto took = std::chrono::steady_clock::now() - start;
    captured.Finish();
    EXPECT_EQ(reply, nullptr) << status;
    // Allows the reply limit once for each of three attempts, plus five seconds for everything
    // around them.
    EXPECT_LT(took, std::chrono::seconds(3 * kCupsReplySeconds + 5)) << status;
  }
}

// Connection, request and resource are left out in turn while the other two are valid. Each call
// must return null before anything reaches the server, whose list of requests stays empty.
TEST_F(TransportTest, MissingArgumentsGiveNoReplyAndSendNothing) {
  FakeHttpServer server([](const HttpRequest&) { return IppOk(); });
  HttpConnection connection = ConnectCupsServer("127.0.0.1", server.port());
  EXPECT_EQ(SendIppRequest(Cups().server, nullptr, NewIppRequest(IPP_OP_GET_JOBS), "/", nullptr, nullptr),
            nullptr);
  EXPECT_EQ(SendIppRequest(Cups().server, connection.get(), nullptr, "/", nullptr, nullptr), nullptr);
  EXPECT_EQ(SendIppRequest(Cups().server, connection.get(), NewIppRequest(IPP_OP_GET_JOBS), nullptr, nullptr,
                           nullptr),
            nullptr);
  EXPECT_TRUE(server.Requests().empty());
}

TEST(ConnectCupsServerTest, UnsetOrClosedServerGivesNoConnection) {
  EXPECT_EQ(ConnectCupsServer(nullptr, 631), nullptr);
  EXPECT_EQ(ConnectCupsServer("127.0.0.1", testing::FreeLoopbackPort()), nullptr);
}

class LocaleGuard {
 public:
  // setlocale returns a pointer to storage that a later call may overwrite, so the name is copied
  // into a string at once.
  LocaleGuard() : saved_(std::setlocale(LC_ALL, nullptr)) {}
  ~LocaleGuard() { std::setlocale(LC_ALL, saved_.c_str()); }

 private:
  std::string saved_;
};

TEST(NewIppRequestTest, CarriesVersionIdsCharsetAndLocale) {
  LocaleGuard guard;
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  IppMessage request = NewIppRequest(IPP_OP_GET_JOBS);
  int minor = 0;
  EXPECT_EQ(ippGetVersion(request.get(), &minor), 1);
  EXPECT_EQ(minor, 1);
  EXPECT_EQ(ippGetOperation(request.get()), IPP_OP_GET_JOBS);
  EXPECT_EQ(ippGetRequestId(request.get()), 1);

  // ippFirstAttribute and ippNextAttribute move a cursor inside the message, so the order of these
  // calls matters. IPP wants the charset first and the natural language second, hence the checks
  // by position.
  ipp_attribute_t* first = ippFirstAttribute(request.get());
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(ippGetName(first), "attributes-charset");
  EXPECT_EQ(ippGetValueTag(first), IPP_TAG_CHARSET);
  EXPECT_STREQ(ippGetString(first, 0, nullptr), "us-ascii");
  ipp_attribute_t* second = ippNextAttribute(request.get());
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(ippGetName(second), "attributes-natural-language");
  EXPECT_EQ(ippGetValueTag(second), IPP_TAG_LANGUAGE);
  // A codeset is no part of a language tag; libcups sends the C locale as en.
  EXPECT_STREQ(ippGetString(second, 0, nullptr), "en");
}

TEST(NewIppRequestTest, GermanLocaleIsSentAsDeDe) {
  LocaleGuard guard;
  bool any_installed = false;
  // The three names are spellings of one locale, and a machine may have none, some or all of them.
  // Those not installed are passed over, and the case is skipped only if none could be set.
  for (const char* locale : {"de_DE", "de_DE.UTF-8", "de_DE@euro"}) {
    SCOPED_TRACE(locale);
    if (!std::setlocale(LC_ALL, locale)) continue;
    any_installed = true;
    IppMessage request = NewIppRequest(IPP_OP_GET_JOBS);
    EXPECT_EQ(testing::StringValues(request.get(), "attributes-natural-language"),
              std::vector<std::string>{"de-de"});
  }
  if (!any_installed) GTEST_SKIP() << "no de_DE locale is installed";
}

// For "de_DE.UTF-8" the codeset goes, the underscore becomes a hyphen and the letters turn to
// lower case: "de-de". A list of categories counts only by its LC_MESSAGES entry, so a German
// LC_CTYPE alone gives "en". An unreadable territory is dropped and leaves "de", while an
// unreadable language gives "en" for the whole name.
TEST(NaturalLanguageTest, LocaleNamesBecomeLanguageTags) {
  struct Case {
    const char* locale;
    const char* tag;
  } cases[] = {
      {"de_DE.UTF-8", "de-de"},
      {"de_DE", "de-de"},
      {"de_DE@euro", "de-de"},
      {"pt_BR.ISO-8859-1", "pt-br"},
      {"fr", "fr"},
      {"ast_ES.UTF-8", "ast-es"},
      {"es_419", "es-419"},
      {"sr_RS@latin", "sr-rs"},
      {"C", "en"},
      {"POSIX", "en"},
      {"C.UTF-8", "en"},
      {"C.utf8", "en"},
      {"", "en"},
      // setlocale's name for a locale whose categories differ: the
      // language of its messages.
      {"LC_CTYPE=C.UTF-8;LC_NUMERIC=C;LC_TIME=C;LC_COLLATE=C;LC_MONETARY=C;LC_MESSAGES=C;LC_PAPER=C;"
       "LC_NAME=C;LC_ADDRESS=C;LC_TELEPHONE=C;LC_MEASUREMENT=C;LC_IDENTIFICATION=C",
       "en"},
      {"LC_CTYPE=C.UTF-8;LC_NUMERIC=C;LC_MESSAGES=de_DE.UTF-8;LC_PAPER=C", "de-de"},
      {"LC_CTYPE=de_DE.UTF-8;LC_NUMERIC=C", "en"},
      // Not a language and territory: no more of it than can be read.
      {"de_Deutschland", "de"},
      {"de-DE", "en"},
      {"deutsch_DE", "en"},
      {"1a_DE", "en"},
      {"d\xc3\xa9_DE", "en"},
  };
  for (const Case& c : cases) EXPECT_EQ(NaturalLanguage(c.locale), c.tag) << c.locale;
}

// LANG=C with LC_CTYPE=C.UTF-8 (Debian's default in many containers) once
// sent "lc-ctype=c", which cupsd refuses with every request.
TEST(NewIppRequestTest, LocaleOfMixedCategoriesIsSentAsItsLanguage) {
  LocaleGuard guard;
  // LC_ALL has to be set first, since it sets every category and would undo the LC_CTYPE on the
  // next line.
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  IppMessage request = NewIppRequest(IPP_OP_GET_JOBS);
  EXPECT_EQ(testing::StringValues(request.get(), "attributes-natural-language"), std::vector<std::string>{"en"});
}

// A process whose command name is "cupsd": a copy of sleep under that name.
class FakeCupsd {
 public:
  explicit FakeCupsd(const test::TempDir& dir) {
    const std::string path = dir.Path("cupsd");
    std::filesystem::copy_file("/bin/sleep", path);
    chmod(path.c_str(), 0755);
    // The argument is sleep's 30 seconds, so the process ends by itself even if it is never
    // signalled.
    process_ = Subprocess::Start(path, {"cupsd", "30"}, {});
    // The name shows in /proc only once exec is done.
    for (int i = 0; process_ && i < 200 && FindProcess("cupsd") != process_->pid(); ++i) {
      // 200 rounds of 5 ms limit the wait to about a second. If another cupsd is found first, the
      // loop simply runs out, and the caller still has a running cupsd to test with.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~FakeCupsd() {
    if (process_) process_->Signal(SIGTERM);
  }

 private:
  std::optional<Subprocess> process_;
};

// The script is configured, so an empty run file means it was passed over because a cupsd was
// found, and the result 0 counts as success.
TEST_F(TransportTest, StartCupsServerWithRunningCupsdStartsNothing) {
  Cups().server.settings.initScript = script_;
  FakeCupsd cupsd(dir_);
  EXPECT_EQ(StartCupsServer(Cups().server.settings), 0);
  EXPECT_EQ(ScriptRuns(), "");
}

TEST_F(TransportTest, StartCupsServerRunsInitScriptWithStart) {
  // A real daemon would make StartCupsServer return before it runs the script, and the expected 3
  // would never come.
  if (FindProcess("cupsd")) GTEST_SKIP() << "a cupsd runs on this machine";
  // Replaces the script from SetUp under the same name, so script_ still points to it. The exit
  // status 3 is one the function would hardly return by itself, which shows that it is passed on.
  dir_.WriteScript("cups-init", "echo \"$1\" >> " + dir_.Path("runs") + "\nexit 3\n");
  Cups().server.settings.initScript = script_;
  EXPECT_EQ(StartCupsServer(Cups().server.settings), 3);
  EXPECT_EQ(ScriptRuns(), "start\n");

  Cups().server.settings.initScript = dir_.Path("missing");
  test::StderrCapture captured;
  // 127 is the shell's usual status for a command that is not found.
  EXPECT_EQ(StartCupsServer(Cups().server.settings), 127);
  captured.Finish();
}

}  // namespace
}  // namespace orvex
