// lpdprint: its control file, the server answers it reads and understands,
// and jobs delivered to Debian's real lpd on loopback.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "programs/lpdprint/control_file.h"
#include "programs/lpdprint/lpd_reply.h"
#include "tests/programs/io_run.h"
#include "tests/programs/scripted_peer.h"
#include "tests/support/lpd_server.h"
#include "tests/support/temp_dir.h"
#include "util/unique_fd.h"

namespace orvex {
namespace {

using test::IoRun;
using test::LpdServer;

// The job number fills three digits, so 42 gives 042 after the dfA and cfA prefixes, and both
// names end in the host. The control file refers to the data file twice, in its l line to print it
// and in its U line to remove it, so both must carry exactly the name the data is sent under.
TEST(ControlFile, DescribesTheJobInRfc1179Lines) {
  const lpd::JobFiles files = lpd::JobFileNames(42, "client.example");
  EXPECT_EQ(files.data, "dfA042client.example");
  EXPECT_EQ(files.control, "cfA042client.example");
  EXPECT_EQ(lpd::ControlFile({.user = "alice", .host = "client.example", .name = "report.ps"}, files),
            "Hclient.example\nPalice\nJreport.ps\nldfA042client.example\nUdfA042client.example\nNreport.ps\n");
}

// Only the last three digits of a job number survive, and negative numbers wrap into the same
// range: 123456 gives 456 and -3 gives 997. An empty host becomes localhost, slashes and spaces
// are dropped while dots stay, and the host part is cut to 31 characters.
TEST(ControlFile, NamesAreMadeSafeAndShort) {
  struct Case {
    int number;
    const char* host;
    const char* file;
  } names[] = {
      {7, "", "dfA007localhost"},
      {123456, "h", "dfA456h"},
      {-3, "h", "dfA997h"},
      {1, "evil/../host name", "dfA001evil..hostname"},
      {1, "a23456789b123456789c123456789d123456789", "dfA001a23456789b123456789c123456789d1"},
  };
  for (const Case& c : names) EXPECT_EQ(lpd::JobFileNames(c.number, c.host).data, c.file) << c.host;

  // A line feed in a name would start a control line of its own ("the
  // printer prints /etc/shadow").
  const lpd::JobFiles files = lpd::JobFileNames(1, "h");
  // Line feed, carriage return and DEL each turn into one underscore, so every field stays on its
  // own line. The slashes in the user name are kept, because here they are plain text and not part
  // of a file name.
  std::string control = lpd::ControlFile({.user = "mallory\nf/etc/shadow", .host = "h\n", .name = "a\rb\x7f"}, files);
  EXPECT_EQ(control, "Hh_\nPmallory_f/etc/shadow\nJa_b_\nldfA001h\nUdfA001h\nNa_b_\n");

  // User names stop at 31 bytes, never inside a UTF-8 character.
  std::string user = std::string(30, 'u') + "\xc3\xa9";  // the 31st byte splits the é
  // Thirty letters and a two-byte character make 32 bytes. A cut at 31 would leave half a
  // character, so the whole character goes and 30 bytes remain.
  control = lpd::ControlFile({.user = user, .host = "h", .name = "j"}, files);
  EXPECT_NE(control.find("\nP" + std::string(30, 'u') + "\n"), std::string::npos) << control;
  // Here 29 letters and the first two-byte character make exactly 31 bytes and stay, and only the
  // second one is dropped.
  control = lpd::ControlFile({.user = std::string(29, 'u') + "\xc3\xa9\xc3\xa9", .host = "h", .name = "j"}, files);
  EXPECT_NE(control.find("\nP" + std::string(29, 'u') + "\xc3\xa9\n"), std::string::npos) << control;
  std::string long_name(200, 'n');
  // The same job name is cut separately for each line: the J line keeps 99 bytes of the 200 and
  // the N line keeps 131.
  control = lpd::ControlFile({.user = "u", .host = "h", .name = long_name}, files);
  EXPECT_NE(control.find("\nJ" + std::string(99, 'n') + "\n"), std::string::npos);
  EXPECT_NE(control.find("\nN" + std::string(131, 'n') + "\n"), std::string::npos);
}

// The meaning of a code depends on the step it answers: 1 speaks of the queue when it answers the
// job request, but of the data when it follows a file. Of these cases only code 3 after the data
// ends the job for good; the others may be tried again.
TEST(LpdReply, EachAnswerBecomesOneClearLine) {
  struct Case {
    int code;
    lpd::Step step;
    // Words from the server, empty when it sent only a code. In the last case the code is 'v', the
    // first letter of the text, and the message must show that letter too.
    const char* text;
    io::Outcome outcome;
    const char* message;
  } cases[] = {
      {1, lpd::Step::kQueue, "", io::Outcome::kTryLater, "q@h:515 refused the job: the queue is unknown there or takes no jobs"},
      {2, lpd::Step::kFileHeader, "", io::Outcome::kTryLater, "q@h:515 has no room for a file of the job"},
      {3, lpd::Step::kFileData, "", io::Outcome::kNever, "q@h:515 rejected the job for good"},
      {1, lpd::Step::kFileData, "", io::Outcome::kTryLater, "q@h:515 refused the data of a file"},
      {9, lpd::Step::kFileHeader, "", io::Outcome::kTryLater, "q@h:515 refused a file of the job (answer code 9)"},
      {'v', lpd::Step::kQueue, "vm: lpd: Your host does not have line printer access", io::Outcome::kTryLater,
       "q@h:515 refused the job: vm: lpd: Your host does not have line printer access"},
  };
  for (const Case& c : cases) {
    Status failure = lpd::Refusal(c.code, c.step, "q@h:515", c.text);
    EXPECT_EQ(io::OutcomeOf(failure.code()), c.outcome) << c.code;
    EXPECT_EQ(failure.message(), c.message);
  }
  // The third argument decides whether a hang-up is explained by a missing root privilege: the
  // hint appears with false and must be absent with true.
  EXPECT_NE(lpd::HungUp(lpd::Step::kQueue, "q@h:515", false).message().find("need lpdprint to run as root"),
            std::string::npos);
  EXPECT_EQ(lpd::HungUp(lpd::Step::kQueue, "q@h:515", true).message().find("root"), std::string::npos);
}

// What the server sends before it closes the connection, read as the
// answers to two requests; a refusal in words ends at its line's end or
// after 512 bytes, and the next answer starts after it.
TEST(LpdReply, AnswersAreReadFromTheConnection) {
  // The expected text when the stream ends before an answer has begun. An end of stream in the
  // middle of a refusal is different: the words read so far still count as the answer.
  const std::string closed = "q@h:515 closed the connection instead of answering to the job";
  const std::string refused = "q@h:515 refused the job: ";
  struct Case {
    // Everything the server sends, for both answers. A zero byte means accepted and has to be
    // built with std::string(1, '\0'), since a literal would end at it. Of 600 letters the first
    // answer takes 512 and the second the remaining 88.
    std::string sent;
    std::string first;  // empty: accepted
    std::string second;
  } cases[] = {
      {std::string(1, '\0'), "", closed},
      {"", closed, closed},
      {"\x01", refused + "the queue is unknown there or takes no jobs", closed},
      {"Queue disabled\n" + std::string(1, '\0'), refused + "Queue disabled", ""},
      {"no line end", refused + "no line end", closed},
      {std::string(600, 'x'), refused + std::string(512, 'x'), refused + std::string(88, 'x')},
  };
  // Turns an answer into a string to compare with the table: empty for acceptance, otherwise the
  // message.
  auto read_answer = [](int fd) {
    Status answer = lpd::ReadAnswer(fd, lpd::Step::kQueue, "q@h:515", true, std::chrono::seconds(5));
    return answer.ok() ? std::string() : answer.message();
  };
  for (const Case& c : cases) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    UniqueFd connection(fds[0]);
    {
      // The inner scope closes the server's end before anything is read. The reader then gets the
      // buffered bytes followed by end of stream; with the end still open, a case such as "no line
      // end" would have to wait for the timeout.
      UniqueFd server(fds[1]);
      ASSERT_EQ(write(server.get(), c.sent.data(), c.sent.size()), static_cast<ssize_t>(c.sent.size()));
    }
    EXPECT_EQ(read_answer(connection.get()), c.first) << c.sent.substr(0, 20);
    // The second call reads from the same descriptor, so it fails if the first one consumed bytes
    // beyond its own answer.
    EXPECT_EQ(read_answer(connection.get()), c.second) << c.sent.substr(0, 20);
  }
}

// Each string breaks one part of the form: no queue, an empty queue, a port that is no number, a
// blank or line feed in the queue, an unclosed bracket. All end with status 2 and a message that
// shows the expected form.
TEST(Lpdprint, MalformedDestinationsCanNeverPrint) {
  for (const char* device : {"", "printhost", "printhost/", "printhost:515", "printhost:x/lp", "printhost/two words",
                             "[::1/lp", "lpd://", "printhost/lp\nq"}) {
    IoRun run = test::RunIoProgram({.program = test::BuiltProgram("lpdprint"), .env = {{"ORVEX_DEVICE", device}},
                                    .input = "x"});
    EXPECT_EQ(run.status, 2) << device;
    EXPECT_NE(run.err.find("host[:port]/queue"), std::string::npos) << run.err;
  }
}

// What no real server here can be made to do, from a scripted one: words
// with control characters, and words trickled a byte at a time without end
// (each byte well within the timeout of the one before).
TEST(Lpdprint, ServersWordsAreShownWithTheirControlCharactersVisible) {
  test::ScriptedPeer server({.request_end = "\n", .reply = "Queue \x1b[2J\x08\x08off\r\n"});
  IoRun run = test::RunIoProgram({.program = test::BuiltProgram("lpdprint"),
                                  .env = {{"ORVEX_DEVICE", "127.0.0.1:" + std::to_string(server.port()) + "/lp"},
                                          {"ORVEX_GIVE_UP", "1"}},
                                  .input = "job"});
  // A refusal before the job is sent is waited out; here only for a second.
  EXPECT_EQ(run.status, 3) << run.err;
  // Escape and backspace appear as hex, the carriage return as \r, and the line feed ends the
  // message. The checks below make sure that no raw escape or carriage return is left anywhere in
  // the output.
  EXPECT_NE(run.err.find("refused the job: Queue \\x1b[2J\\x08\\x08off\\r\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
  EXPECT_EQ(run.err.find('\r'), std::string::npos);
}

TEST(Lpdprint, TrickledRefusalEndsWithinTheTimeout) {
  using namespace std::chrono_literals;
  // A byte every 200 ms would keep restarting a timeout counted per byte, so the 2 seconds must
  // cover the whole answer. The 512-byte limit cannot end it in time either: at this pace it takes
  // over 100 seconds, far beyond the 10 allowed.
  test::ScriptedPeer server({.request_end = "\n", .reply = "N", .repeat = "o", .interval = 200ms});
  IoRun run = test::RunIoProgram({.program = test::BuiltProgram("lpdprint"),
                                  .env = {{"ORVEX_DEVICE", "127.0.0.1:" + std::to_string(server.port()) + "/lp"},
                                          {"ORVEX_TIMEOUT", "2"},
                                          {"ORVEX_GIVE_UP", "1"}},
                                  .input = "job",
                                  // Far more than the timeout: a bound, not a measure.
                                  .limit = 10s});
  EXPECT_EQ(run.status, 3) << "killed after the limit: " << (run.status == 1009) << "\n" << run.err;
  // The words that arrived before the timeout are still reported.
  EXPECT_NE(run.err.find("refused the job: Nooo"), std::string::npos) << run.err;
}

class LpdprintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the tests need no check of their own.
    if (std::string why = LpdServer::SkipReason(); !why.empty()) GTEST_SKIP() << why;
  }

  // With input_fd at -1 the job is handed over as the string; a descriptor such as a pipe's read
  // end can be given instead. The user defaults to root.
  IoRun Send(const std::string& device, const std::string& job, int input_fd = -1, uid_t user = 0,
             const std::string& give_up = "") {
    return test::RunIoProgram({.program = test::BuiltProgram("lpdprint"),
                               .env = {{"ORVEX_DEVICE", device},
                                       {"ORVEX_GIVE_UP", give_up},
                                       {"ORVEX_JOB_USER", "alice"},
                                       {"ORVEX_JOB_HOST", "client.example"},
                                       {"ORVEX_JOB_NAME", "report.ps"}},
                               .input = job,
                               .input_fd = input_fd,
                               .user = user});
  }

  // Since 7 is odd, every 256 bytes in a row from a multiple of 256 hold all byte values, and i /
  // 256 shifts each such block by one: byte 0 is 0 and byte 256 is 1. Neighbouring blocks
  // therefore differ, and a lost or swapped one shows.
  static std::string AllBytes(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 256);
    return bytes;
  }
};

TEST_F(LpdprintTest, QueueListsTheJobsNameAndUserAndPrintsItsBytes) {
  LpdServer server;
  ASSERT_TRUE(server.Start({"lp"})) << server.error();
  // A stopped queue still accepts jobs but does not print them, so the job is still there for lpq
  // to list.
  server.RunInside({"lpc", "stop", "lp"});
  const std::string job = AllBytes(3 << 20);
  IoRun run = Send("127.0.0.1:" + std::to_string(server.port()) + "/lp", job);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("delivered 3145728 bytes to lp@127.0.0.1:"), std::string::npos) << run.err;

  std::string listing = server.RunInside({"lpq", "-l", "-P", "lp"});
  EXPECT_NE(listing.find("alice"), std::string::npos) << listing;
  EXPECT_NE(listing.find("report.ps"), std::string::npos) << listing;
  EXPECT_NE(listing.find("3145728 bytes"), std::string::npos) << listing;

  server.RunInside({"lpc", "start", "lp"});
  // Compared inside EXPECT_TRUE so that a failure does not dump megabytes of binary data.
  EXPECT_TRUE(server.WaitPrinted("lp", job.size()) == job) << "the printed bytes differ from the job";
}

// The filter's pipe has no length, a file has one: both arrive whole, sent
// from a reserved port as root and from an ordinary one as any other user.
TEST_F(LpdprintTest, JobsFromAPipeOrAFileAsRootOrNot) {
  LpdServer server;
  ASSERT_TRUE(server.Start({"lp"})) << server.error();
  const std::string device = "lpd://localhost:" + std::to_string(server.port()) + "/lp";
  const std::string job = AllBytes(5 << 20) + "\x1b%-12345X@PJL EOJ\n";
  for (uid_t user : {0u, 65534u}) {
    for (bool piped : {false, true}) {
      SCOPED_TRACE(std::string(user ? "nobody" : "root") + (piped ? ", piped" : ", file"));
      // Both stay -1 without a pipe, which is the value Send takes for no descriptor.
      int fds[2] = {-1, -1};
      std::thread writer;
      if (piped) {
        // Without O_CLOEXEC the started program could inherit the write end and would then never
        // see the end of its input.
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        // A pipe holds far less than 5 MiB, so writing has to go on in a thread while Send runs
        // the reader.
        writer = std::thread([&] {
          for (size_t done = 0; done < job.size();) {
            ssize_t n = write(fds[1], job.data() + done, job.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
          }
          // Closing the write end is what tells the reader that the job is complete.
          close(fds[1]);
        });
      }
      // lpd prints each job from the start of the queue's file.
      test::WriteFile(server.OutputPath("lp"), "", 0666);
      IoRun run = Send(device, job, fds[0], user);
      if (piped) {
        writer.join();
        close(fds[0]);
      }
      EXPECT_EQ(run.status, 0) << run.err;
      std::string out = server.WaitPrinted("lp", job.size());
      EXPECT_TRUE(out == job) << out.size() << " bytes printed";
    }
  }
}

// A server that refuses the job before it has any of it is waited for like
// one that cannot be reached, and said why.
TEST_F(LpdprintTest, RefusalsAreWaitedOutAndSayWhy) {
  LpdServer open_server;
  ASSERT_TRUE(open_server.Start({"lp"})) << open_server.error();
  // Giving up after 2 seconds leaves room for the one-second wait announced after the first try.
  IoRun unknown = Send("127.0.0.1:" + std::to_string(open_server.port()) + "/nosuch", "job", -1, 0, "2");
  EXPECT_EQ(unknown.status, 3) << unknown.err;
  EXPECT_NE(unknown.err.find("trying again in 1 s (try 1)"), std::string::npos) << unknown.err;
  EXPECT_NE(unknown.err.find("refused the job: the queue is unknown there or takes no jobs"), std::string::npos)
      << unknown.err;

  LpdServer closed_server;
  ASSERT_TRUE(closed_server.Start({"lp"}, /*let_local_host_in=*/false)) << closed_server.error();
  IoRun denied = Send("127.0.0.1:" + std::to_string(closed_server.port()) + "/lp", "job", -1, 0, "1");
  EXPECT_EQ(denied.status, 3) << denied.err;
  EXPECT_NE(denied.err.find("does not have line printer access"), std::string::npos) << denied.err;
  EXPECT_EQ(denied.err.find('\x01'), std::string::npos);
}

}  // namespace
}  // namespace orvex
