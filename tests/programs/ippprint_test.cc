// ippprint: the document format it announces, what refusals mean, what it
// reads from replies, and jobs
// delivered to a real IPP Everywhere printer (ippeveprinter) and, for
// authentication, to a real CUPS queue, both on loopback.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>

#include "ipp/handles.h"
#include "programs/ippprint/conversion.h"
#include "programs/ippprint/document_format.h"
#include "programs/ippprint/ipp_failure.h"
#include "programs/ippprint/ipp_replies.h"
#include "programs/ippprint/job_features.h"
#include "ipp/uri.h"
#include "tests/backend/cups/cupsd_harness.h"
#include "tests/backend/cups/fake_http_server.h"
#include "tests/backend/cups/ipp_codec.h"
#include "tests/programs/io_run.h"
#include "tests/programs/ipp_printer.h"
#include "tests/programs/scripted_peer.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace orvex {
namespace {

using test::IoRun;

// A PostScript job in the PJL envelope the filter puts around it.
const std::string kPjlJob =
    "\x1b%-12345X@PJL JOB NAME = \"report.ps\"\n@PJL ENTER LANGUAGE = POSTSCRIPT\n%!PS-Adobe-3.0\n"
    "%%Pages: 1\n%%EndComments\nshowpage\n" + std::string("\0\x01\xff binary", 10) + "\n\x1b%-12345X@PJL EOJ\n\x1b%-12345X";

TEST(DocumentFormat, FollowsTheJobsLanguageAndWhatThePrinterTakes) {
  struct Case {
    std::string head;
    std::vector<std::string> supported;
    const char* chosen;  // null: none fits
  } cases[] = {
      {kPjlJob, {"application/pdf", "application/vnd.hp-PCL", "application/octet-stream"}, "application/vnd.hp-PCL"},
      {kPjlJob, {"application/VND.HP-PCL"}, "application/VND.HP-PCL"},
      {kPjlJob, {"application/postscript", "application/octet-stream"}, "application/octet-stream"},
      {kPjlJob, {"application/postscript", "application/pdf"}, nullptr},
      {"\x1b" "E\x1b&l0O", {"application/vnd.hp-PCL"}, "application/vnd.hp-PCL"},
      {"%!PS-Adobe-3.0\n", {"application/octet-stream", "application/postscript"}, "application/postscript"},
      {"%PDF-1.7\n", {"application/pdf"}, "application/pdf"},
      {"plain text\n", {"application/pdf", "application/octet-stream"}, "application/octet-stream"},
      {"plain text\n", {"text/plain"}, nullptr},
      {kPjlJob, {}, "application/octet-stream"},
  };
  for (const Case& c : cases) {
    std::optional<std::string> chosen = ipp::ChooseDocumentFormat(c.head, c.supported);
    if (c.chosen) EXPECT_EQ(chosen.value_or("(none)"), c.chosen) << c.head.substr(0, 12);
    else EXPECT_FALSE(chosen) << c.head.substr(0, 12);
  }
}

TEST(IppFailure, ClientErrorsAreForGoodServerErrorsMayPass) {
  struct Case {
    ipp_status_t status;
    io::Outcome outcome;
  } cases[] = {
      {IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED, io::Outcome::kNever},
      {IPP_STATUS_ERROR_NOT_FOUND, io::Outcome::kNever},
      {IPP_STATUS_ERROR_FORBIDDEN, io::Outcome::kNever},
      {IPP_STATUS_ERROR_TIMEOUT, io::Outcome::kTryLater},
      {IPP_STATUS_ERROR_BUSY, io::Outcome::kTryLater},
      {IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS, io::Outcome::kTryLater},
      {IPP_STATUS_ERROR_SERVICE_UNAVAILABLE, io::Outcome::kTryLater},
  };
  for (const Case& c : cases) {
    Status failure = ipp::RequestFailure(c.status, "ipp://p/ipp/print", "the job", "Because.");
    EXPECT_EQ(io::OutcomeOf(failure.code()), c.outcome) << ippErrorString(c.status);
    EXPECT_EQ(failure.message(),
              std::string("ipp://p/ipp/print refused the job: ") + ippErrorString(c.status) + " (Because.)");
  }
  // A printer may send any 16-bit status, also one that ipp_status_t cannot
  // hold (found by the reply fuzz target, under UndefinedBehaviorSanitizer).
  Status failure = ipp::RequestFailure(0x4000, "ipp://p/ipp/print", "the job", "");
  EXPECT_EQ(io::OutcomeOf(failure.code()), io::Outcome::kTryLater);
  EXPECT_EQ(failure.message(), "ipp://p/ipp/print refused the job: 0x4000");
}

// A printer may answer any number for job-state; only the states IPP
// defines are states (the last value came from the reply fuzz target).
TEST(IppReplies, JobStateIsOneThatIppDefinesOrNone) {
  struct Case {
    std::optional<int> value;
    int state;
  } cases[] = {
      {IPP_JSTATE_PENDING, IPP_JSTATE_PENDING}, {IPP_JSTATE_COMPLETED, IPP_JSTATE_COMPLETED},
      {std::nullopt, 0},                        {0, 0},
      {IPP_JSTATE_PENDING - 1, 0},              {IPP_JSTATE_COMPLETED + 1, 0},
      {-1, 0},                                  {28514, 0},
  };
  for (const Case& c : cases) {
    IppMessage reply(ippNew());
    if (c.value) ippAddInteger(reply.get(), IPP_TAG_JOB, IPP_TAG_ENUM, "job-state", *c.value);
    EXPECT_EQ(static_cast<int>(ipp::JobState(reply.get())), c.state) << c.value.value_or(-100);
  }
}

TEST(IppUri, TakesWhatRfc3986AndIppAllow) {
  // The longest URI that IPP takes.
  const std::string longest = "ipp://h/" + std::string(ipp::kMaxUriBytes - 8, 'p');
  struct Case {
    std::string device;
    const char* uri;
    const char* host;
    int port;
    const char* resource;
    bool encrypted;
  } cases[] = {
      {"ipp://printer/ipp/print", "ipp://printer/ipp/print", "printer", 631, "/ipp/print", false},
      {"IPP://Printer:8631/ipp/print", "ipp://Printer:8631/ipp/print", "Printer", 8631, "/ipp/print", false},
      {"IppS://[::1]/ipp/print", "ipps://[::1]/ipp/print", "::1", 631, "/ipp/print", true},
      {"ipp://h", "ipp://h", "h", 631, "/", false},
      // A fragment is never sent.
      {"ipp://h/ipp/print#tray-2", "ipp://h/ipp/print", "h", 631, "/ipp/print", false},
      {"ipp://h/a%20b?x=1#f#g", "ipp://h/a%20b?x=1", "h", 631, "/a b?x=1", false},
      {longest + "#fragment", longest.c_str(), "h", 631, longest.c_str() + 7, false},
  };
  for (const Case& c : cases) {
    Result<ipp::IppUri> parsed = ipp::ParseIppUri(c.device);
    ASSERT_TRUE(parsed.ok()) << c.device << ": " << parsed.status().message();
    EXPECT_EQ(parsed.value().uri, c.uri);
    EXPECT_EQ(parsed.value().host, c.host) << c.device;
    EXPECT_EQ(parsed.value().port, c.port) << c.device;
    EXPECT_EQ(parsed.value().resource, c.resource) << c.device;
    EXPECT_EQ(parsed.value().encrypted, c.encrypted) << c.device;
  }

  struct Refusal {
    std::string device;
    const char* message;
  } refusals[] = {
      {"", "an ipp:// or ipps:// URI"},
      {"printer", "an ipp:// or ipps:// URI"},
      {"http://printer/ipp/print", "an ipp:// or ipps:// URI"},
      {"ipp://", "an ipp:// or ipps:// URI"},
      {"ipp:/printer/ipp/print", "an ipp:// or ipps:// URI"},
      {"ipp://h/a b", "an ipp:// or ipps:// URI"},
      {"ipp://alice:hunter2@printer/ipp/print", "without user name or password"},
      {"ipp://h/ipp%00/print", "holds an encoded NUL (%00)"},
      {"ipp://h/ipp/print?job=%00", "holds an encoded NUL (%00)"},
      {longest + "p", "has 1024 bytes, more than the 1023 that IPP allows"},
      {"ipp://h/" + std::string(4000, 'p'), "has 4008 bytes, more than the 1023 that IPP allows"},
  };
  for (const Refusal& r : refusals) {
    Result<ipp::IppUri> parsed = ipp::ParseIppUri(r.device);
    ASSERT_FALSE(parsed.ok()) << r.device;
    EXPECT_EQ(io::OutcomeOf(parsed.status().code()), io::Outcome::kNever);
    EXPECT_TRUE(parsed.status().message().starts_with("no usable destination: ")) << parsed.status().message();
    EXPECT_NE(parsed.status().message().find(r.message), std::string::npos) << parsed.status().message();
  }
}

IoRun RunIppprint(std::map<std::string, std::string> env, const std::string& job = kPjlJob) {
  env.insert({{"ORVEX_JOB_USER", "alice"}, {"ORVEX_JOB_HOST", "client"}, {"ORVEX_JOB_NAME", "report.ps"}});
  return test::RunIoProgram({.program = test::BuiltProgram("ippprint"), .env = env, .input = job});
}

TEST(Ippprint, MalformedDestinationsCanNeverPrint) {
  for (const char* device : {"", "printer", "http://printer/ipp/print", "ipp://", "ipp://alice:hunter2@printer/ipp/print"}) {
    IoRun run = RunIppprint({{"ORVEX_DEVICE", device}});
    EXPECT_EQ(run.status, 2) << device;
    EXPECT_NE(run.err.find("ipp:// or ipps:// URI"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("hunter2"), std::string::npos) << "a password in the URI is never repeated";
  }
}

// What no real printer here can be made to do, from scripted ones: answers
// that never end, each piece well within the timeout of the one before.
TEST(Ippprint, AnswerWithoutEndIsCutOffWithinTheTimeout) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    test::PeerScript script;
  } cases[] = {
      {"endless chunked reply",
       {.request_end = "\r\n\r\n",
        // An IPP header, then group tags without end.
        .reply = "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nTransfer-Encoding: chunked\r\n\r\n" +
                 std::string("8\r\n\x01\x01\0\0\0\0\0\x01\r\n", 13),
        .repeat = "1\r\n\x01\r\n",
        .interval = 100ms}},
      {"100 Continue forever",
       {.request_end = "\r\n\r\n",
        .reply = "HTTP/1.1 100 Continue\r\n\r\n",
        .repeat = "HTTP/1.1 100 Continue\r\n\r\n",
        .interval = 500ms}},
  };
  for (Case& c : cases) {
    test::ScriptedPeer printer(c.script);
    IoRun run = test::RunIoProgram(
        {.program = test::BuiltProgram("ippprint"),
         .env = {{"ORVEX_DEVICE", "ipp://127.0.0.1:" + std::to_string(printer.port()) + "/ipp/print"},
                 {"ORVEX_TIMEOUT", "2"},
                 {"ORVEX_GIVE_UP", "1"}},
         .input = kPjlJob,
         // Far more than the timeout: a bound, not a measure.
         .limit = 10s});
    // A printer that never answers whole is one that cannot be reached:
    // given up after the first try, past the give-up time.
    EXPECT_EQ(run.status, 3) << c.name << ", killed after the limit: " << (run.status == 1009) << "\n" << run.err;
    EXPECT_NE(run.err.find("gave no whole answer to a question about its capabilities within 2 s"), std::string::npos)
        << c.name << ": " << run.err;
  }
}

TEST(Ippprint, PrintersWordsAreShownWithTheirControlCharactersVisible) {
  testing::FakeHttpServer printer([](const testing::HttpRequest&) {
    IppMessage reply = testing::NewIppReply(IPP_STATUS_ERROR_NOT_POSSIBLE);
    ippAddString(reply.get(), IPP_TAG_OPERATION, IPP_TAG_TEXT, "status-message", nullptr,
                 "Tray \x1b[31mempty\r\x08\x08\nipprint: delivered");
    return testing::HttpAnswer::Bytes(testing::IppHttpResponse(reply.get()));
  });
  IoRun run = RunIppprint({{"ORVEX_DEVICE", "ipp://127.0.0.1:" + std::to_string(printer.port()) + "/ipp/print"}});
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.err.find("(Tray \\x1b[31mempty\\r\\x08\\x08\\nipprint: delivered)\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
  EXPECT_EQ(run.err.find('\r'), std::string::npos);
}

// The job's attributes as the printer keeps them.
std::map<std::string, std::string> JobAttributes(const std::string& uri, int job_id) {
  char scheme[32], userpass[64], host[256], resource[256];
  int port = 0;
  httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, userpass, sizeof userpass, host,
                  sizeof host, &port, resource, sizeof resource);
  HttpConnection http(httpConnect2(host, port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr));
  std::map<std::string, std::string> attributes;
  if (!http) return attributes;
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_id);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "root");
  IppMessage reply(cupsDoRequest(http.get(), request, resource));
  for (ipp_attribute_t* a = ippFirstAttribute(reply.get()); a; a = ippNextAttribute(reply.get())) {
    if (!ippGetName(a)) continue;
    char value[1024];
    ippAttributeString(a, value, sizeof value);
    attributes[ippGetName(a)] = value;
  }
  return attributes;
}

// The job id that ippprint said it got.
int JobId(const std::string& said) {
  size_t at = said.find(" as job ");
  return at == std::string::npos ? 0 : std::atoi(said.c_str() + at + 8);
}

class IppEverywhereTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = test::IppPrinter::SkipReason(); !why.empty()) GTEST_SKIP() << why;
  }
};

TEST_F(IppEverywhereTest, PjlJobArrivesWholeWithItsNameAndUser) {
  test::IppPrinter printer;
  ASSERT_TRUE(printer.Start("application/vnd.hp-PCL,application/postscript,application/pdf")) << printer.error();
  std::string job = kPjlJob;
  for (int i = 0; i < 200000; ++i) job += static_cast<char>(i % 253);
  IoRun run = RunIppprint({{"ORVEX_DEVICE", printer.uri()}}, job);
  ASSERT_EQ(run.status, 0) << run.err;
  int id = JobId(run.err);
  ASSERT_GT(id, 0) << run.err;
  EXPECT_NE(run.err.find("(application/vnd.hp-PCL)"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("completed"), std::string::npos) << run.err;
  std::string file;
  EXPECT_TRUE(printer.Document(id, &file) == job) << "the printer's document differs from the job";
  std::map<std::string, std::string> attributes = JobAttributes(printer.uri(), id);
  EXPECT_EQ(attributes["job-name"], "report.ps");
  EXPECT_EQ(attributes["job-originating-user-name"], "alice");
  EXPECT_EQ(attributes["job-state"], "completed");
}

// The scheme in another case and a fragment: the printer gets the job at
// the address it knows.
TEST_F(IppEverywhereTest, SchemeInCapitalsAndAFragmentStillReachThePrinter) {
  test::IppPrinter printer;
  ASSERT_TRUE(printer.Start("application/vnd.hp-PCL")) << printer.error();
  const std::string uri = printer.uri();
  IoRun run = RunIppprint({{"ORVEX_DEVICE", "IPP" + uri.substr(3) + "#tray-2"}});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("completed at " + uri + "\n"), std::string::npos) << run.err;
  EXPECT_TRUE(printer.Document(JobId(run.err)) == kPjlJob) << "the printer's document differs from the job";
}

// ippeveprinter lists application/octet-stream beside the formats it is
// given, but cannot sense the language of a PJL job: it refuses the job,
// and so will it every time.
TEST_F(IppEverywhereTest, PrinterThatTakesNoFittingFormatNeverGetsTheJob) {
  test::IppPrinter printer;
  ASSERT_TRUE(printer.Start("application/pdf")) << printer.error();
  IoRun run = RunIppprint({{"ORVEX_DEVICE", printer.uri()}});
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.err.find("refused the job: client-error-"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("document-format"), std::string::npos) << run.err;
}

TEST_F(IppEverywhereTest, PrinterThatIsDownIsWaitedForUntilTheGiveUpTime) {
  test::IppPrinter printer;
  ASSERT_TRUE(printer.Start("application/vnd.hp-PCL")) << printer.error();
  std::string uri = "ipp://127.0.0.1:" + std::to_string(orvex::testing::FreeLoopbackPort()) + "/ipp/print";
  IoRun run = RunIppprint({{"ORVEX_DEVICE", uri}, {"ORVEX_GIVE_UP", "2"}});
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_NE(run.err.find("Connection refused; trying again in 1 s (try 1)"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("gave up after 2 s and 3 tries"), std::string::npos) << run.err;
}

// A printer that took the whole job and then stops answering (its print
// command stops it a second into the job, and lets it go on later) has
// the job: it is delivered, not sent again to be printed twice.
TEST_F(IppEverywhereTest, PrinterSilentAfterTakingTheJobHasItDelivered) {
  test::TempDir dir;
  test::IppPrinter printer;
  ASSERT_TRUE(printer.Start({.formats = "application/vnd.hp-PCL",
                             .command = dir.WriteScript("stall", "sleep 1; kill -STOP $PPID; sleep 5; kill -CONT $PPID\n")}))
      << printer.error();
  IoRun run = RunIppprint({{"ORVEX_DEVICE", printer.uri()}, {"ORVEX_TIMEOUT", "2"}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("which holds all of it; its state is not known: " + printer.uri() + " gave no whole answer"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("trying again"), std::string::npos) << run.err;
}

// A queue that takes no jobs for now refuses before it has any of the job:
// the job waits for it as for a printer that is away.
TEST(IppprintCupsQueue, QueueThatTakesNoJobsNowIsWaitedFor) {
  if (std::string why = orvex::testing::CupsdHarness::SkipReason(); !why.empty()) GTEST_SKIP() << why;
  orvex::testing::PrinterConf queue;
  queue.name = "paused";
  queue.accepting = false;
  orvex::testing::CupsdHarness cupsd;
  ASSERT_TRUE(cupsd.Start({queue})) << cupsd.error();
  const std::string uri = "ipp://localhost:" + std::to_string(cupsd.port()) + "/printers/paused";
  IoRun run = RunIppprint({{"ORVEX_DEVICE", uri}, {"ORVEX_GIVE_UP", "2"}});
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_NE(run.err.find("is not accepting jobs; trying again in 1 s (try 1)"), std::string::npos) << run.err;
}

// A CUPS queue that asks for a user name and password before it prints.
class CupsAuthenticationTest : public ::testing::Test {
 protected:
  static constexpr const char* kUser = "orvexipp";
  static constexpr const char* kPassword = "Ipp-pass-7";

  void SetUp() override {
    if (std::string why = orvex::testing::CupsdHarness::SkipReason(); !why.empty()) GTEST_SKIP() << why;
    created_ = orvex::testing::EnsureLocalAccount(kUser, kPassword);
    orvex::testing::PrinterConf queue;
    queue.name = "secure";
    ASSERT_TRUE(cupsd_.Start({queue}, true, "Print-Job Validate-Job Create-Job Send-Document")) << cupsd_.error();
  }
  void TearDown() override {
    cupsd_.Stop();
    if (created_) orvex::testing::RemoveLocalAccount(kUser);
  }

  std::string Uri() const { return "ipp://localhost:" + std::to_string(cupsd_.port()) + "/printers/secure"; }

  test::TempDir dir_{0755};
  orvex::testing::CupsdHarness cupsd_;
  bool created_ = false;
};

TEST_F(CupsAuthenticationTest, CredentialsFileAnswersTheChallenge) {
  std::string credentials = dir_.Write("auth", std::string("username = ") + kUser + "\npassword = " + kPassword + "\n", 0600);
  IoRun run = RunIppprint({{"ORVEX_DEVICE", Uri()}, {"ORVEX_CREDENTIALS", credentials}, {"ORVEX_TIMEOUT", "20"}});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("completed"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find(kPassword), std::string::npos);
  int id = JobId(run.err);
  ASSERT_GT(id, 0) << run.err;
  EXPECT_TRUE(cupsd_.JobDocument(id) == kPjlJob) << "the server keeps something else";
  std::map<std::string, std::string> attributes = JobAttributes(Uri(), id);
  EXPECT_EQ(attributes["job-name"], "report.ps");
  // CUPS makes the job the authenticated user's.
  EXPECT_EQ(attributes["job-originating-user-name"], kUser);
}

TEST_F(CupsAuthenticationTest, MissingOrRefusedCredentialsCanNeverPrint) {
  struct Case {
    const char* name;
    std::string content;  // empty: no credentials file
    mode_t mode;
    const char* message;
  } cases[] = {
      {"none", "", 0600, "asks for a user name and password: give the printer a credentials file"},
      {"wrong password", std::string("username = ") + kUser + "\npassword = not-it\n", 0600,
       "refused the user name and password of the credentials file"},
      {"readable by others", std::string("username = ") + kUser + "\npassword = " + kPassword + "\n", 0644,
       "readable by no one else"},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> env = {{"ORVEX_DEVICE", Uri()}};
    if (!c.content.empty()) env["ORVEX_CREDENTIALS"] = dir_.Write("auth", c.content, c.mode);
    IoRun run = RunIppprint(env);
    EXPECT_EQ(run.status, 2) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
    EXPECT_EQ(run.err.find(kPassword), std::string::npos) << c.name;
  }
}

// The job's marked choices as the stage writes them, read back as IPP job
// attributes; only the document's setup counts.
TEST(JobFeatures, MarkedChoicesBecomeJobAttributes) {
  auto feature = [](const std::string& keyword, const std::string& code) {
    return "[{\n%%BeginFeature: *" + keyword + "\n" + code + "\n%%EndFeature\n} stopped cleartomark\n";
  };
  struct Case {
    std::string setup;
    const char* attribute;
    std::string expected;  // empty: not set
  } cases[] = {
      {feature("PageSize A4", "<</PageSize[595 842]>>setpagedevice"), "media", "iso_a4_210x297mm"},
      {feature("PageSize Letter", ""), "media", "na_letter_8.5x11in"},
      {feature("PageSize na_index-4x6_4x6in", ""), "media", "na_index-4x6_4x6in"},
      {feature("PageSize A4", "") + feature("InputSlot tray-1", ""), "media-col",
       "{media-size-name=iso_a4_210x297mm media-source=tray-1}"},
      {feature("Duplex DuplexNoTumble", ""), "sides", "two-sided-long-edge"},
      {feature("Duplex DuplexTumble", ""), "sides", "two-sided-short-edge"},
      {feature("Duplex None", ""), "sides", "one-sided"},
      {feature("Duplex Something", ""), "sides", ""},
      {feature("ColorModel Gray", ""), "print-color-mode", "monochrome"},
      {feature("ColorModel RGB", ""), "print-color-mode", "color"},
      {feature("cupsPrintQuality High", ""), "print-quality", "high"},
      {feature("cupsPrintQuality Draft", ""), "print-quality", "draft"},
      {feature("OutputBin face-up", ""), "output-bin", "face-up"},
      {feature("NumCopies 3", "<< /NumCopies 3 >> setpagedevice"), "copies", "3"},
      {feature("NumCopies 3x", ""), "copies", ""},
      {"%%EndSetup\n%%Page: 1 1\n" + feature("Duplex DuplexTumble", ""), "sides", ""},
      {"%%BeginFeature: *Duplex DuplexTumble\n", "sides", "two-sided-short-edge"},
      {"x %%BeginFeature: *Duplex DuplexTumble\n", "sides", ""},
  };
  for (const Case& c : cases) {
    const std::string prolog = "%!PS-Adobe-3.0\n%%EndComments\n%%BeginSetup\n" + c.setup + "%%EndSetup\n";
    IppMessage request(ippNewRequest(IPP_OP_PRINT_JOB));
    ipp::AddJobAttributes(request.get(), ipp::JobAttributesFor(ipp::ReadDocumentFeatures(prolog)));
    ipp_attribute_t* found = ippFindAttribute(request.get(), c.attribute, IPP_TAG_ZERO);
    char value[256] = "";
    if (found) ippAttributeString(found, value, sizeof value);
    EXPECT_EQ(value, c.expected) << c.setup;
  }
  ipp::DocumentFeatures features = ipp::ReadDocumentFeatures(feature("Resolution 600x300dpi", ""));
  EXPECT_EQ(ipp::JobAttributesFor(features).resolution, (ipp::Resolution{600, 300}));
}

// PostScript goes as itself where it can, else converted, in the order
// PDF, PWG Raster, URF; other jobs as before.
TEST(Delivery, PostScriptIsConvertedOnlyForPrintersThatDoNotTakeIt) {
  using ipp::Converter;
  struct Case {
    std::string head;
    std::vector<std::string> supported;
    const char* format;  // null: none
    Converter converter;
  } cases[] = {
      {"%!PS-Adobe-3.0\n", {"application/postscript", "application/pdf"}, "application/postscript", Converter::kNone},
      {"%!PS-Adobe-3.0\n", {"application/octet-stream", "image/urf", "application/PDF"}, "application/pdf",
       Converter::kPdf},
      {"%!PS-Adobe-3.0\n", {"image/urf", "image/pwg-raster"}, "image/pwg-raster", Converter::kPwgRaster},
      {"%!PS-Adobe-3.0\n", {"application/octet-stream", "image/urf"}, "image/urf", Converter::kUrf},
      {"%!PS-Adobe-3.0\n", {"application/octet-stream"}, "application/octet-stream", Converter::kNone},
      {"%!PS-Adobe-3.0\n", {"image/jpeg"}, nullptr, Converter::kNone},
      {kPjlJob, {"application/pdf", "image/pwg-raster"}, nullptr, Converter::kNone},
      {"%PDF-1.7\n", {"image/pwg-raster", "application/octet-stream"}, "application/octet-stream", Converter::kNone},
  };
  for (const Case& c : cases) {
    std::optional<ipp::Delivery> chosen = ipp::ChooseDelivery(c.head, c.supported);
    if (!c.format) {
      EXPECT_FALSE(chosen) << c.head.substr(0, 12);
      continue;
    }
    ASSERT_TRUE(chosen) << c.head.substr(0, 12);
    EXPECT_EQ(chosen->format, c.format);
    EXPECT_EQ(chosen->converter, c.converter) << c.format;
  }
}

// One page of a PWG or Apple raster, as its header says it.
struct RasterPage {
  int width = 0, height = 0, dpi = 0;
  bool duplex = false;
  int bits = 0;
};

uint32_t Big(const std::string& data, size_t at) {
  return at + 4 > data.size() ? 0
                              : (uint32_t(uint8_t(data[at])) << 24) | (uint32_t(uint8_t(data[at + 1])) << 16) |
                                    (uint32_t(uint8_t(data[at + 2])) << 8) | uint8_t(data[at + 3]);
}

// Steps over one page's lines, compressed alike in both rasters: a line
// repeat count, then runs (n < 128: the next pixel n+1 times; n > 128:
// 257-n pixels as they are; 128: white to the line's end). False when the
// data ends first.
bool SkipLines(const std::string& data, size_t* at, int width, int height, int bytes_per_pixel) {
  for (int line = 0; line < height;) {
    if (*at >= data.size()) return false;
    line += uint8_t(data[(*at)++]) + 1;
    for (int pixel = 0; pixel < width;) {
      if (*at >= data.size()) return false;
      const int code = uint8_t(data[(*at)++]);
      if (code == 128) break;
      const int count = code < 128 ? code + 1 : 257 - code;
      pixel += count;
      *at += static_cast<size_t>(code < 128 ? bytes_per_pixel : count * bytes_per_pixel);
    }
  }
  return *at <= data.size();
}

// The pages of a PWG Raster ("RaS2") or URF ("UNIRAST") document; empty
// when it is neither or is cut short.
std::vector<RasterPage> RasterPages(const std::string& data) {
  std::vector<RasterPage> pages;
  if (data.starts_with("RaS2")) {
    for (size_t at = 4; at < data.size();) {
      if (at + 1796 > data.size()) return {};
      RasterPage page;
      page.duplex = Big(data, at + 272) != 0;
      page.dpi = int(Big(data, at + 276));
      page.width = int(Big(data, at + 372));
      page.height = int(Big(data, at + 376));
      page.bits = int(Big(data, at + 388));
      at += 1796;
      if (!SkipLines(data, &at, page.width, page.height, page.bits / 8)) return {};
      pages.push_back(page);
    }
  } else if (data.starts_with(std::string("UNIRAST\0", 8))) {
    for (size_t at = 12; at < data.size();) {
      if (at + 32 > data.size()) return {};
      RasterPage page;
      page.bits = uint8_t(data[at]);
      page.duplex = uint8_t(data[at + 2]) > 1;
      page.width = int(Big(data, at + 12));
      page.height = int(Big(data, at + 16));
      page.dpi = int(Big(data, at + 20));
      at += 32;
      if (!SkipLines(data, &at, page.width, page.height, page.bits / 8)) return {};
      pages.push_back(page);
    }
  }
  return pages;
}

// A PDF's page count and its first page's size in points, as ghostscript reads them.
std::string PdfPages(const std::string& path) {
  test::ProgramRun run;
  run.program = "gs";
  run.args = {"-q", "-dNODISPLAY", "-dNOSAFER", "-c",
              "(" + path + ") (r) file runpdfbegin pdfpagecount =only ( ) print 1 pdfgetpage /MediaBox pget pop "
              "{round cvi =only ( ) print} forall quit"};
  return test::RunProgram(run).out;
}

// The stage's PostScript of three pages in A4, two-sided, grey, 300 dpi,
// high quality, two copies.
std::string DriverlessJob() {
  auto feature = [](const std::string& keyword, const std::string& code) {
    return "[{\n%%BeginFeature: *" + keyword + "\n" + code + "\n%%EndFeature\n} stopped cleartomark\n";
  };
  std::string job = "%!PS-Adobe-3.0\n%%Pages: 3\n%%EndComments\n%%BeginSetup\n" +
                    feature("PageSize A4", "<</PageSize[595.28 841.89]/ImagingBBox null>>setpagedevice") +
                    feature("Duplex DuplexNoTumble", "<</Duplex true/Tumble false>>setpagedevice") +
                    feature("Resolution 300dpi", "<</HWResolution[300 300]>>setpagedevice") +
                    feature("ColorModel Gray", "<</ProcessColorModel/DeviceGray>>setpagedevice") +
                    feature("cupsPrintQuality High", "") + feature("OutputBin face-down", "") +
                    feature("NumCopies 2", "<< /NumCopies 2 >> setpagedevice") + "%%EndSetup\n";
  for (int page = 1; page <= 3; ++page) {
    job += "%%Page: " + std::to_string(page) + " " + std::to_string(page) +
           "\n/Helvetica findfont 24 scalefont setfont 72 720 moveto (page " + std::to_string(page) +
           ") show showpage\n";
  }
  return job + "%%EOF\n";
}

// A driverless printer gets the job in the first format it takes, made by
// ghostscript, with the job's choices as its attributes; one that takes
// PostScript gets the job as it is.
TEST_F(IppEverywhereTest, DriverlessPrinterGetsTheJobInAFormatItTakes) {
  struct Case {
    test::IppPrinter::Setup printer;
    const char* format;
    const char* file_suffix;
    int dpi = 0, width = 0, height = 0;  // of a raster's pages: A4 at the job's 300 dpi, or the printer's only 600
  } cases[] = {
      {{"application/pdf", {"-2"}}, "application/pdf", ".pdf"},
      {{"image/pwg-raster", {"-2", "-s", "10,5"}}, "image/pwg-raster", ".pwg", 300, 2480, 3508},
      {{"image/urf", {"-2", "-s", "10,5"}}, "image/urf", ".urf", 600, 4961, 7016},
      {{"application/postscript,application/pdf", {"-2"}}, "application/postscript", ".ps"},
  };
  const std::string job = DriverlessJob();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    test::IppPrinter printer;
    ASSERT_TRUE(printer.Start(c.printer)) << printer.error();
    IoRun run = RunIppprint({{"ORVEX_DEVICE", printer.uri()}}, job);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(std::string("(") + c.format + ")"), std::string::npos) << run.err;
    const int id = JobId(run.err);
    std::string file;
    const std::string document = printer.Document(id, &file);
    EXPECT_TRUE(file.ends_with(c.file_suffix)) << file;
    std::map<std::string, std::string> attributes = JobAttributes(printer.uri(), id);
    EXPECT_EQ(attributes["job-name"], "report.ps");
    EXPECT_EQ(attributes["job-originating-user-name"], "alice");
    if (std::string(c.format) == "application/postscript") {
      EXPECT_TRUE(document == job) << "the printer's document differs from the job";
      EXPECT_EQ(attributes.count("sides"), 0u) << "the PostScript carries the job's settings itself";
      continue;
    }
    EXPECT_EQ(attributes["media"], "iso_a4_210x297mm");
    EXPECT_EQ(attributes["sides"], "two-sided-long-edge");
    EXPECT_EQ(attributes["copies"], "2");
    EXPECT_EQ(attributes["print-color-mode"], "monochrome");
    EXPECT_EQ(attributes["print-quality"], "high");
    EXPECT_EQ(attributes["output-bin"], "face-down");
    if (std::string(c.format) == "application/pdf") {
      test::TempDir dir;
      EXPECT_EQ(PdfPages(dir.Write("job.pdf", document)), "3 0 0 595 842 ");
      continue;
    }
    std::vector<RasterPage> pages = RasterPages(document);
    ASSERT_EQ(pages.size(), 3u) << "of " << document.size() << " bytes";
    for (const RasterPage& page : pages) {
      EXPECT_EQ(page.dpi, c.dpi);
      EXPECT_EQ(page.width, c.width);
      EXPECT_EQ(page.height, c.height);
      EXPECT_TRUE(page.duplex);
      EXPECT_EQ(page.bits, 8) << "grey, 8 bits";
    }
  }
}

}  // namespace
}  // namespace orvex
