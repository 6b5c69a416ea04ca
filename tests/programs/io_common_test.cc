// The I/O programs' shared pieces: destinations, settings, the job's
// identity, credentials files, and reaching a printer that refuses or does
// not answer (real sockets on loopback).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <thread>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "programs/io_common/connect.h"
#include "programs/io_common/credentials.h"
#include "programs/io_common/deadline.h"
#include "programs/io_common/endpoint.h"
#include "programs/io_common/job_identity.h"
#include "programs/io_common/patience.h"
#include "programs/io_common/say.h"
#include "programs/io_common/queue_status.h"
#include "programs/io_common/retry.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/loopback.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/temp_dir.h"

namespace orvex::io {
namespace {

using namespace std::chrono_literals;

// The second argument is the port for a text that names none. Brackets around an IPv6 address are
// stripped from host and put back by ToString, so a bare ::1 is shown as [::1]:9100. Ports run
// from 1 to 65535, and several colons without brackets pass for ::1 but not for printer:9100:1.
TEST(Endpoint, ParsesTheFormsAConfigurationUses) {
  struct Case {
    const char* text;
    const char* host;  // null: refused
    const char* port;
    const char* shown;
  } cases[] = {
      {"printer", "printer", "9100", "printer:9100"},
      {"printer.example.com:9101", "printer.example.com", "9101", "printer.example.com:9101"},
      {"192.0.2.7:1", "192.0.2.7", "1", "192.0.2.7:1"},
      {"[::1]", "::1", "9100", "[::1]:9100"},
      {"[fe80::2]:65535", "fe80::2", "65535", "[fe80::2]:65535"},
      {"::1", "::1", "9100", "[::1]:9100"},
      {"", nullptr, nullptr, nullptr},
      {":9100", nullptr, nullptr, nullptr},
      {"printer:", nullptr, nullptr, nullptr},
      {"printer:0", nullptr, nullptr, nullptr},
      {"printer:65536", nullptr, nullptr, nullptr},
      {"printer:95x", nullptr, nullptr, nullptr},
      {"printer:9100:1", nullptr, nullptr, nullptr},
      {"[::1", nullptr, nullptr, nullptr},
      {"[::1]9100", nullptr, nullptr, nullptr},
      {"[]:9100", nullptr, nullptr, nullptr},
      {"two words", nullptr, nullptr, nullptr},
      {"line\nfeed", nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    std::optional<Endpoint> endpoint = ParseEndpoint(c.text, "9100");
    if (!c.host) {
      EXPECT_FALSE(endpoint) << c.text;
      continue;
    }
    ASSERT_TRUE(endpoint) << c.text;
    EXPECT_EQ(endpoint->host, c.host);
    EXPECT_EQ(endpoint->port, c.port);
    EXPECT_EQ(endpoint->ToString(), c.shown);
  }
}

// An empty variable counts as unset and gives the defaults of 60 s, 3 retries and no give-up time.
// The upper limits are 3600 s, 10 retries and 2592000 s (30 days); a value beyond them, or one
// with a unit such as 5s, is refused and not clamped.
TEST(Patience, ComesFromTheEnvironmentWithinBounds) {
  struct Case {
    const char* timeout;  // null: unset
    const char* retries;
    const char* give_up;
    bool valid;
    int seconds;
    int expected_retries;
    int give_up_seconds;  // 0: none
  } cases[] = {
      {nullptr, nullptr, nullptr, true, 60, 3, 0},
      {"5", "0", "1", true, 5, 0, 1},
      {"3600", "10", "2592000", true, 3600, 10, 2592000},
      {"", "", "", true, 60, 3, 0},
      {"0", nullptr, nullptr, false, 0, 0, 0},
      {"3601", nullptr, nullptr, false, 0, 0, 0},
      {"-1", nullptr, nullptr, false, 0, 0, 0},
      {"5s", nullptr, nullptr, false, 0, 0, 0},
      {nullptr, "11", nullptr, false, 0, 0, 0},
      {nullptr, "two", nullptr, false, 0, 0, 0},
      {nullptr, nullptr, "0", false, 0, 0, 0},
      {nullptr, nullptr, "2592001", false, 0, 0, 0},
      {nullptr, nullptr, "1h", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.timeout ? c.timeout : "-") + " " + (c.retries ? c.retries : "-") + " " +
                 (c.give_up ? c.give_up : "-"));
    // The variables are set in a child process, so one row cannot leak into the next or into other
    // tests. The exit status carries the result back: 0 for the expected values, 1 for other
    // values, 2 for a refusal that no retry can mend, 3 for a refusal of another kind.
    int status = test::RunInChild([&] {
      c.timeout ? setenv("ORVEX_TIMEOUT", c.timeout, 1) : unsetenv("ORVEX_TIMEOUT");
      c.retries ? setenv("ORVEX_RETRIES", c.retries, 1) : unsetenv("ORVEX_RETRIES");
      c.give_up ? setenv("ORVEX_GIVE_UP", c.give_up, 1) : unsetenv("ORVEX_GIVE_UP");
      Result<Patience> patience = PatienceFromEnvironment();
      if (!patience.ok()) return OutcomeOf(patience.status().code()) == Outcome::kNever ? 2 : 3;
      const std::optional<std::chrono::seconds>& give_up = patience.value().give_up;
      const int give_up_seconds = give_up ? static_cast<int>(give_up->count()) : 0;
      return patience.value().timeout == std::chrono::seconds(c.seconds) &&
                     patience.value().retries == c.expected_retries && give_up_seconds == c.give_up_seconds
                 ? 0
                 : 1;
    });
    EXPECT_EQ(status, c.valid ? 0 : 2);
  }
}

// After n failures the pause is 2^(n-1) seconds: 1 for the first, 32 for the sixth, and the 64 of
// the seventh is cut to 60. The rows for 64, 65 and the largest int would expose a doubling or
// shift that overflows before it is capped.
TEST(Retry, PausesDoubleUpToAMinuteAndStayThere) {
  struct Case {
    int failed;
    int pause;
  } cases[] = {
      {0, 1},  {1, 1},  {2, 2},  {3, 4},   {4, 8},   {5, 16},
      {6, 32}, {7, 60}, {8, 60}, {64, 60}, {65, 60}, {std::numeric_limits<int>::max(), 60},
  };
  for (const Case& c : cases) EXPECT_EQ(PauseAfter(c.failed), std::chrono::seconds(c.pause)) << c.failed;
}

// The identity comes from the environment the filter set; a program's own
// arguments say nothing about it.
TEST(JobIdentity, ComesFromTheEnvironmentWithDefaultsForWhatIsMissing) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> env;
    const char* user;  // null: the process's user
    const char* name;
    const char* host;  // null: this host's name
  } cases[] = {
      {{{"ORVEX_JOB_USER", "alice"}, {"ORVEX_JOB_NAME", "report.ps"}, {"ORVEX_JOB_HOST", "client"}},
       "alice", "report.ps", "client"},
      {{{"ORVEX_JOB_USER", "bob"}, {"ORVEX_JOB_NAME", "-nroot"}}, "bob", "-nroot", nullptr},
      {{{"ORVEX_JOB_USER", ""}, {"ORVEX_JOB_NAME", ""}}, nullptr, "stdin", nullptr},
      {{}, nullptr, "stdin", nullptr},
  };
  for (const Case& c : cases) {
    // These rows run in the test process itself, so the variables are cleared before each one;
    // otherwise a value from the row before, or from the shell that started the test, would hide a
    // default.
    for (const char* variable : {"ORVEX_JOB_QUEUE", "ORVEX_JOB_USER", "ORVEX_JOB_HOST", "ORVEX_JOB_NAME", "ORVEX_JOB_ID"}) {
      unsetenv(variable);
    }
    for (const auto& [variable, value] : c.env) setenv(variable, value, 1);
    // An empty value falls back like a missing one, and a name that reads like an option, -nroot,
    // comes through unchanged.
    JobIdentity job = DeliveryJobIdentity();
    if (c.user) EXPECT_EQ(job.user, c.user);
    else EXPECT_FALSE(job.user.empty()) << "falls back to the process's user";
    EXPECT_EQ(job.name, c.name);
    if (c.host) EXPECT_EQ(job.host, c.host);
    else EXPECT_FALSE(job.host.empty()) << "falls back to this host's name";
  }
}

class CredentialsTest : public ::testing::Test {
 protected:
  // The failure of opening and reading `path`, or "" when both worked.
  std::string Problem(const std::string& path, Credentials* read = nullptr) {
    // Opening and reading can each refuse the file, and both messages come back the same way, so a
    // test need not know which step spoke. fd keeps the descriptor open until the function
    // returns, which the read needs.
    Result<UniqueFd> fd = OpenCredentialsFile(path);
    if (!fd.ok()) {
      EXPECT_EQ(OutcomeOf(fd.status().code()), Outcome::kNever);
      return fd.status().message();
    }
    Result<Credentials> credentials = ReadCredentials(fd.value().get(), path);
    if (!credentials.ok()) return credentials.status().message();
    if (read) *read = credentials.value();
    return "";
  }

  test::TempDir dir_;
};

TEST_F(CredentialsTest, ReadsSmbclientsFormat) {
  // A # line is skipped, spaces, tabs and the carriage return around keys and values are dropped,
  // and an unknown key is passed over. The password is split from its key at the first = sign, so
  // the later = and the inner space stay in it.
  std::string path = dir_.Write("auth", "# printer account\nusername = alice \npassword=s3cr=t x\n\tdomain\t= OFFICE\r\nother = 1\n", 0600);
  Credentials credentials;
  EXPECT_EQ(Problem(path, &credentials), "");
  EXPECT_EQ(credentials.user, "alice");
  EXPECT_EQ(credentials.password, "s3cr=t x");
  EXPECT_EQ(credentials.domain, "OFFICE");
}

TEST_F(CredentialsTest, RefusesFilesOthersCouldReadOrReplace) {
  const std::string secret = "password = hunter2\n";
  // The first three rows each add one permission bit for group or others to 0600 and fail with the
  // same text. The last row has a fitting mode and fails on its content.
  struct Case {
    const char* name;
    mode_t mode;
    const char* problem;
  } cases[] = {
      {"group-readable", 0640, "readable by no one else"},
      {"world-readable", 0604, "readable by no one else"},
      {"group-writable", 0620, "readable by no one else"},
      {"no-username", 0600, "names no username"},
  };
  for (const Case& c : cases) {
    std::string content = std::string(c.name) == "no-username" ? secret : "username = u\n" + secret;
    std::string message = Problem(dir_.Write(c.name, content, c.mode));
    EXPECT_NE(message.find(c.problem), std::string::npos) << c.name << ": " << message;
    EXPECT_EQ(message.find("hunter2"), std::string::npos) << "a message never shows the password";
  }
  // The target would pass if opened directly, so the refusal has to come from the link.
  std::string target = dir_.Write("target", "username = u\n" + secret, 0600);
  std::filesystem::create_symlink(target, dir_.Path("link"));
  EXPECT_NE(Problem(dir_.Path("link")).find("symbolic link"), std::string::npos);
  std::filesystem::create_directory(dir_.Path("folder"));
  // No bits for group or others, so that the folder's mode cannot be the reason for the refusal.
  chmod(dir_.Path("folder").c_str(), 0700);
  EXPECT_NE(Problem(dir_.Path("folder")).find("not a regular file"), std::string::npos);
  EXPECT_NE(Problem(dir_.Path("missing")).find("No such file"), std::string::npos);
}

TEST_F(CredentialsTest, RefusesAFileOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another user";
  // Mode 0600 and complete contents leave the owner as the one reason to refuse.
  std::string path = dir_.Write("theirs", "username = u\npassword = p\n", 0600);
  ASSERT_EQ(chown(path.c_str(), test::kNobodyUid, test::kNobodyGid), 0);
  EXPECT_NE(Problem(path).find("must belong to root"), std::string::npos);
}

// A listener on 127.0.0.1 that never accepts: with its queue full, the
// kernel drops further connection requests, as a printer that is switched
// off or behind a firewall does.
class SilentListener {
 public:
  // Port 0 lets the kernel choose a free port. getsockname then writes it into address, and has to
  // come before the loop, which connects the fillers to that address. On Linux a backlog of 0
  // still admits a waiting connection, so the queue has to be filled before requests are dropped.
  SilentListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, 0);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    for (int& filler : fillers_) {
      // Non-blocking, because a filler whose request is dropped would otherwise hold the
      // constructor up in connect.
      filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
  }
  ~SilentListener() {
    for (int filler : fillers_) close(filler);
    close(fd_);
  }
  std::string port() const { return std::to_string(port_); }

 private:
  int fd_;
  int port_;
  int fillers_[3];
};

// A port on 127.0.0.1 where nothing listens.
std::string ClosedPort() { return std::to_string(test::FreeLoopbackPort()); }

// A backslash is not escaped, so the result is for reading and cannot be turned back into the
// input. Two literals are split in front of 31m because a \x escape would take the digits 3 and 1
// as its own. The bytes f4 90 80 80 would be U+110000, one past the last code point.
TEST(Printable, ControlCharactersBecomeVisible) {
  struct Case {
    std::string text;
    const char* shown;
  } cases[] = {
      {"Queue disabled", "Queue disabled"},
      {"", ""},
      {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
      {"\x1b[2J\x1b]0;owned\x07", "\\x1b[2J\\x1b]0;owned\\x07"},
      {"ok\x08\x08\x08no", "ok\\x08\\x08\\x08no"},
      {std::string("nul\0here", 8), "nul\\x00here"},
      {"del\x7f", "del\\x7f"},
      // UTF-8 stays, also at the end of the text.
      {"Papier f\xc3\xbcr Fach 2 \xe2\x80\x94 \xf0\x9f\x96\xa8", "Papier f\xc3\xbcr Fach 2 \xe2\x80\x94 \xf0\x9f\x96\xa8"},
      // C1 controls, as UTF-8 (U+009B, CSI) and as lone bytes.
      {"\xc2\x9b" "31m", "\\xc2\\x9b31m"},
      {"\x9b" "31m", "\\x9b31m"},
      // Bytes of no well-formed character: Latin-1, cut, overlong, surrogate.
      {"caf\xe9", "caf\\xe9"},
      {"\xe2\x80", "\\xe2\\x80"},
      {"\xc0\xaf", "\\xc0\\xaf"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"back\\slash", "back\\slash"},
  };
  for (const Case& c : cases) EXPECT_EQ(Printable(c.text), c.shown) << c.shown;
}

TEST(Say, WritesOneLineWhateverThePeerSent) {
  test::StderrCapture capture;
  SetProgramName("/usr/lib/orvexprint/filters/lpdprint");
  // The program name was cut to the last part of its path for the prefix. The peer's line break is
  // escaped, so the second message it carries stays on the same line, and the one real newline is
  // the one that ends the output.
  Say("%s", "refused: \x1b[1Ajob\r\nlpdprint: delivered");
  EXPECT_EQ(capture.Finish(), "lpdprint: refused: \\x1b[1Ajob\\r\\nlpdprint: delivered\n");
}

// The kind of the failure that ends a delivery is the exit status the
// filter reads, and its one line is said once.
TEST(Finish, SaysTheFailureAndExitsWithItsKind) {
  struct Case {
    Status failure;
    int exit;
  } cases[] = {
      {Status::TryLater("lp@h:515 refused the job"), 1},
      {Status::Never("no usable destination"), 2},
      {Status::GaveUp("gave up after 4 s and 4 tries: refused"), 3},
  };
  SetProgramName("socketprint");
  for (const Case& c : cases) {
    // A new capture for each row, so that the exact comparison also catches a message said twice.
    test::StderrCapture capture;
    EXPECT_EQ(Finish(c.failure), c.exit) << c.failure.message();
    EXPECT_EQ(capture.Finish(), "socketprint: " + c.failure.message() + "\n");
  }
  EXPECT_EQ(OutcomeOf(StatusCode::kOk), DeliveryExit::kDelivered);
}

// A reader blocked on a connection whose peer keeps sending a little is
// freed at the deadline; an exchange that ends in time leaves the
// connection as it was.
TEST(ExchangeDeadline, ShutsTheConnectionDownOnlyWhenItPasses) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  UniqueFd ours(fds[0]), peer(fds[1]);
  {
    // The deadline goes out of scope long before its 5 s are over, and the byte passed below shows
    // that ending it early did not shut the connection.
    ExchangeDeadline deadline(ours.get(), 5s);
    EXPECT_FALSE(deadline.Expired());
  }
  ASSERT_EQ(write(peer.get(), "a", 1), 1);
  char byte = 0;
  EXPECT_EQ(read(ours.get(), &byte, 1), 1) << "the connection still works";

  std::atomic<bool> reading = true;
  // A byte arrives about every 20 ms, so a limit on each single read would not end the loop below.
  // MSG_NOSIGNAL turns a send to a shut connection into an error instead of a SIGPIPE that would
  // kill the test.
  std::thread trickle([&] {
    while (reading && send(peer.get(), "b", 1, MSG_NOSIGNAL) == 1) std::this_thread::sleep_for(20ms);
  });
  size_t received = 0;
  {
    // The 300 ms cover the whole loop, time for roughly 15 bytes. When they pass, the connection
    // is shut down, read stops returning 1 and the loop ends.
    ExchangeDeadline deadline(ours.get(), 300ms);
    while (read(ours.get(), &byte, 1) == 1) ++received;
    EXPECT_TRUE(deadline.Expired());
  }
  reading = false;
  trickle.join();
  EXPECT_GT(received, 0u);
}

Patience GivingUpAfter(std::chrono::seconds give_up, std::chrono::milliseconds timeout = 60s) {
  Patience patience;
  patience.timeout = timeout;
  patience.give_up = give_up;
  return patience;
}

TEST(Connect, TriesARefusingPrinterWithGrowingPausesUntilTheGiveUpTime) {
  test::StderrCapture capture;
  // Tries fall at about 0, 1, 3 and 4 s: the pauses are 1 s and 2 s, and the third, 4 s by the
  // doubling rule, is cut to the 1 s that is left. That makes the 4 tries in the message.
  Result<UniqueFd> connection = Connect({"127.0.0.1", ClosedPort()}, GivingUpAfter(4s));
  std::string said = capture.Finish();
  ASSERT_FALSE(connection.ok());
  EXPECT_EQ(OutcomeOf(connection.status().code()), Outcome::kGaveUp);
  EXPECT_NE(connection.status().message().find("gave up after 4 s and 4 tries"), std::string::npos)
      << connection.status().message();
  EXPECT_NE(connection.status().message().find("Connection refused"), std::string::npos);
  EXPECT_NE(said.find("trying again in 1 s (try 1)"), std::string::npos) << said;
  EXPECT_NE(said.find("trying again in 2 s (try 2)"), std::string::npos) << said;
}

TEST(Connect, GivesUpOnASilentPrinterAtTheGiveUpTime) {
  SilentListener printer;
  test::StderrCapture capture;
  const auto start = std::chrono::steady_clock::now();
  // A silent printer sends not even a refusal, so a try lasts until its timeout of 1 s ends it.
  Result<UniqueFd> connection = Connect({"127.0.0.1", printer.port()}, GivingUpAfter(3s, 1s));
  const auto took = std::chrono::steady_clock::now() - start;
  capture.Finish();
  ASSERT_FALSE(connection.ok());
  EXPECT_EQ(OutcomeOf(connection.status().code()), Outcome::kGaveUp);
  EXPECT_NE(connection.status().message().find("timed out"), std::string::npos) << connection.status().message();
  // The give-up time, a last try of a second, and a little for the rest.
  EXPECT_LE(took, 5s) << "no try and no pause runs past the give-up time";
}

// The printer is away for longer than the old bounded tries lasted, then
// comes back: the job waits for it, the queue's status says why meanwhile,
// and is put back once it is reached.
TEST(Connect, WaitsForAPrinterThatComesBackAndShowsWhyInTheQueueStatus) {
  test::TempDir spool;
  const std::string before = "lp is ready and printing\n";
  Patience patience;
  // With one retry the first failures go to the log alone; the queue status is written when the
  // tries go on beyond that.
  patience.retries = 1;
  patience.timeout = 1s;
  patience.status_file = spool.Write("status", before, 0664);
  // Only so that a fault cannot hang the suite; the printer is back long before.
  patience.give_up = 120s;
  // Nothing listens here yet, so the tries are refused until the thread below opens this same
  // port.
  const int port = test::FreeLoopbackPort();
  test::StderrCapture capture;
  std::string shown;
  int listener = -1;
  // The printer returns after the status file has shown the message, which fixes the order without
  // a timed sleep. If nothing shows within 60 s the thread listens anyway, so Connect can still
  // succeed before its 120 s and the checks below report the fault.
  std::thread printer([&] {
    test::Eventually([&] {
      shown = test::ReadFile(patience.status_file);
      return shown.find("cannot be reached") != std::string::npos;
    }, 60s);
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener, 1);
  });
  Result<UniqueFd> connection = Connect({"127.0.0.1", std::to_string(port)}, patience);
  // The thread writes shown and listener, so they must not be read before the join.
  printer.join();
  const std::string said = capture.Finish();
  close(listener);
  EXPECT_TRUE(connection.ok()) << (connection.ok() ? "" : connection.status().message());
  EXPECT_NE(said.find("(try 2)"), std::string::npos) << "the first failures only in the log: " << said;
  EXPECT_NE(shown.find("waiting since "), std::string::npos) << shown;
  EXPECT_NE(shown.find("Connection refused; next try at "), std::string::npos) << shown;
  EXPECT_EQ(test::ReadFile(patience.status_file), before) << "the status is put back once the printer is reached";
}

TEST(QueueStatus, WritesOnlyAFileNobodyElseCanSwap) {
  test::TempDir spool;
  const std::string target = spool.Write("elsewhere", "untouched\n");
  std::filesystem::create_symlink(target, spool.Path("status"));
  // A directory that everybody can write is refused even with the sticky bit (01777), while 0775
  // passes because of its group. An empty path means that no status file is wanted.
  struct Case {
    std::string path;
    mode_t directory_mode;
    bool written;
  } cases[] = {
      {spool.Path("status"), 0755, false},        // a link: never followed
      {spool.Path("fresh"), 0755, true},          // created
      {spool.Path("fresh"), 0777, false},         // anybody could have put it there
      {spool.Path("fresh"), 01777, false},
      {spool.Path("fresh"), 0775, true},          // the group is this process's own
      {spool.Path("."), 0755, false},
      {"", 0755, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " in a directory of mode " + std::to_string(c.directory_mode));
    // The rows share one directory and change its mode. The file fresh is then removed, or one
    // written by an earlier row would pass for this row's.
    ASSERT_EQ(chmod(spool.path().c_str(), c.directory_mode), 0);
    std::filesystem::remove(spool.Path("fresh"));
    test::StderrCapture capture;
    {
      QueueStatus status(c.path);
      status.Show("waiting");
    }
    const std::string said = capture.Finish();
    EXPECT_EQ(test::ReadFile(spool.Path("fresh")) == "waiting\n", c.written) << said;
    // A refusal is explained on the error output; a successful write and an empty path are silent.
    EXPECT_EQ(said.empty(), c.written || c.path.empty()) << said;
  }
  chmod(spool.path().c_str(), 0700);
  EXPECT_EQ(test::ReadFile(target), "untouched\n");
}

TEST(Connect, ReachesAListeningPrinterFromAReservedPortWhenRoot) {
  const test::LoopbackListener loopback = test::ListenOnLoopback(4);
  ASSERT_GE(loopback.fd, 0);
  const int listener = loopback.fd;
  const std::string port = std::to_string(loopback.port);
  // As root, and then (in a child) as nobody, who falls back to any port.
  auto source_port = [&] {
    Patience patience;
    patience.timeout = 5s;
    Result<UniqueFd> connection = Connect({"localhost", port}, patience, SourcePort::kReservedWhenPermitted);
    // -1 fails the range checks below, so a failed connection cannot pass for a port.
    if (!connection.ok()) return -1;
    sockaddr_in local{};
    socklen_t size = sizeof local;
    // The local end of the connection shows which source port was bound; the listener need not
    // accept for that.
    getsockname(connection.value().get(), reinterpret_cast<sockaddr*>(&local), &size);
    return static_cast<int>(ntohs(local.sin_port));
  };
  if (geteuid() == 0) {
    int port_used = source_port();
    EXPECT_GE(port_used, 512);
    EXPECT_LT(port_used, 1024);
  }
  // The port is compared in the child, which hands back just an exit status. It connects to the
  // same listener, so the listener is closed last.
  int status = test::RunInChild([&] { return source_port() >= 1024 ? 0 : 1; }, test::ChildEnd::kNoExitHandlers,
                                /*as_nobody=*/true);
  EXPECT_EQ(status, 0);
  close(listener);
}

}  // namespace
}  // namespace orvex::io
