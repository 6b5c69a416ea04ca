// The loaders against a scripted server, for the replies a real CUPS
// daemon never sends: wrong value tags, printers without a name, jobs of
// unknown printers, refusals.
#include "backend/cups/cups_loader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "backend/cups/cups_transport.h"
#include "tests/backend/cups/cupsd_harness.h"
#include "tests/backend/cups/fake_http_server.h"
#include "tests/backend/cups/ipp_codec.h"
#include "tests/support/report_capture.h"
#include "tests/support/stderr_capture.h"
#include "util/report.h"

namespace orvex {
namespace {

// The backend state these cases work on, as a backend would own it.
CupsState& Cups() {
  // One object lives for the whole process, so whatever a case leaves in it is what the next case
  // starts from. The ScriptedCups destructor and UnreachableServerIsReported therefore put a fresh
  // CupsState back.
  static CupsState state;
  return state;
}

using testing::FakeHttpServer;
using testing::HttpAnswer;
using testing::HttpRequest;

using ReplyBuilder = std::function<void(ipp_t* reply)>;

// The separator comes first because it ends the previous printer's group. Attributes a builder
// adds after this call belong to this printer until the next separator.
void AddPrinter(ipp_t* reply, const char* name) {
  ippAddSeparator(reply);
  ippAddString(reply, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-name", nullptr, name);
}

// Works like AddPrinter: the separator opens a new job, and later additions belong to it. A null
// printer_uri leaves the attribute out altogether, which is how a job without a printer is
// scripted.
void AddJob(ipp_t* reply, int id, const char* printer_uri, int k_octets = 1) {
  ippAddSeparator(reply);
  ippAddInteger(reply, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", id);
  ippAddInteger(reply, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-k-octets", k_octets);
  if (printer_uri) {
    ippAddString(reply, IPP_TAG_JOB, IPP_TAG_URI, "job-printer-uri", nullptr, printer_uri);
  }
}

// Serves CUPS-Get-Printers and Get-Jobs from the builders, with the given
// IPP status each.
class ScriptedCups {
 public:
  // The handler picks the answer by operation: whatever is not CUPS-Get-Printers, even a body that
  // does not decode, gets the jobs reply. The builder runs whatever the status is, so a refusal
  // can still carry attributes and a case can check that the loader ignores them.
  ScriptedCups(ReplyBuilder printers, ReplyBuilder jobs,
               ipp_status_t printers_status = IPP_STATUS_OK,
               ipp_status_t jobs_status = IPP_STATUS_OK)
      : server_([=](const HttpRequest& request) {
          IppMessage sent = testing::DecodeIpp(request.body);
          const bool get_printers = sent && ippGetOperation(sent.get()) == IPP_OP_CUPS_GET_PRINTERS;
          IppMessage reply =
              testing::NewIppReply(get_printers ? printers_status : jobs_status);
          (get_printers ? printers : jobs)(reply.get());
          return HttpAnswer::Bytes(testing::IppHttpResponse(reply.get()));
        }) {
    // server_ is already listening when the body runs, so its port is known here. Only the
    // settings are replaced; queues in the shared state stay as they are.
    CupsSettings& settings = Cups().server.settings;
    settings = CupsSettings{};
    settings.address = "127.0.0.1";
    settings.port = server_.port();
  }
  // The queues are released while the state still holds them, and only then is the state replaced.
  // Debug is switched off here because a case may have turned it on, and the flag would outlast
  // the case.
  ~ScriptedCups() {
    FreeCupsQueues(Cups().queues);
    Cups() = CupsState{};
    SetDebug(false);
  }

  // Index 0 is the first request the server received. at() makes a request that never came fail
  // the case instead of reading past the end.
  IppMessage Sent(int index) { return testing::DecodeIpp(server_.Requests().at(index).body); }
  size_t RequestCount() { return server_.Requests().size(); }

 private:
  FakeHttpServer server_;
};

// Keeps the order of the list, since the cases check that order as well as the names.
std::vector<std::string> QueueNames() {
  std::vector<std::string> names;
  for (const auto& queue : Cups().queues.queues) names.push_back(queue->name);
  return names;
}

std::vector<int> JobIds(const CupsQueue* queue) {
  std::vector<int> ids;
  for (const auto& job : queue->jobs) ids.push_back(job.id);
  return ids;
}

void NoJobs(ipp_t*) {}

// The reply lists A, a nameless printer and C. The loader has to end with C before A and a count
// of 2, so the nameless group adds neither a queue nor to the count.
TEST(LoadCupsQueuesTest, KeepsNamedPrintersNewestFirstAndOnlyMatchingTags) {
  ScriptedCups cups(
      [](ipp_t* reply) {
        AddPrinter(reply, "A");
        // Right names with the wrong value tags are ignored.
        ippAddString(reply, IPP_TAG_PRINTER, IPP_TAG_TEXTLANG, "printer-info", "de", "Drucker");
        // The loader expects an enum here. Sent as an integer, the 4 must be dropped, and A's
        // state stays at 0.
        ippAddInteger(reply, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "printer-state", 4);
        ippAddString(reply, IPP_TAG_PRINTER, IPP_TAG_TEXT, "device-uri", nullptr, "file:///x");
        // A printer without printer-name is left out.
        ippAddSeparator(reply);
        // This text must not land on a neighbour either: A's info is checked to be unset, and C's
        // to be its own.
        ippAddString(reply, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-info", nullptr, "nameless");
        AddPrinter(reply, "C");
        ippAddInteger(reply, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", 5);
        ippAddInteger(reply, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-type", 0x1004);
        ippAddBoolean(reply, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 0);
        ippAddString(reply, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-state-message", nullptr,
                     "Paused");
        ippAddString(reply, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-info", nullptr, "Info C");
        ippAddString(reply, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-location", nullptr, "Hall");
        ippAddString(reply, IPP_TAG_PRINTER, IPP_TAG_URI, "printer-uri-supported", nullptr,
                     "ipp://h/printers/C");
        ippAddString(reply, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, "socket://p");
      },
      NoJobs);
  ASSERT_EQ(LoadCupsQueues(Cups()), 1);
  EXPECT_EQ(QueueNames(), (std::vector<std::string>{"C", "A"}));
  EXPECT_EQ(Cups().queues.count, 2);

  const CupsQueue* a = FindCupsQueue(Cups().queues, "A");
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(a->info);
  EXPECT_FALSE(a->deviceUri);
  EXPECT_EQ(a->state, 0);
  // A was sent no printer-is-accepting-jobs, so 1 is the value a queue has by default. C, which
  // was sent false, shows that the attribute can change it.
  EXPECT_EQ(a->accepting, 1);

  // The lower-case name must find the queue stored as "C".
  const CupsQueue* c = FindCupsQueue(Cups().queues, "c");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->state, 5);
  EXPECT_EQ(c->type, 0x1004);
  EXPECT_EQ(c->accepting, 0);
  EXPECT_EQ(c->stateMessage, "Paused");
  EXPECT_EQ(c->info, "Info C");
  EXPECT_EQ(c->location, "Hall");
  EXPECT_EQ(c->uri, "ipp://h/printers/C");
  EXPECT_EQ(c->deviceUri, "socket://p");
  EXPECT_EQ(c->jobCount, 0);
}

// The server lists no printers here, which still counts as success: the result is 1 and the list
// is empty. The attribute names are compared as a sequence, so a new, missing or moved name fails
// the case.
TEST(LoadCupsQueuesTest, AsksForTheNinePrinterAttributesInOrder) {
  ScriptedCups cups([](ipp_t*) {}, NoJobs);
  ASSERT_EQ(LoadCupsQueues(Cups()), 1);
  EXPECT_TRUE(Cups().queues.queues.empty());
  IppMessage sent = cups.Sent(0);
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(ippGetOperation(sent.get()), IPP_OP_CUPS_GET_PRINTERS);
  EXPECT_EQ(testing::StringValues(sent.get(), "requested-attributes"),
            (std::vector<std::string>{"printer-name", "printer-state", "printer-state-message",
                                      "printer-is-accepting-jobs", "printer-type", "printer-info",
                                      "printer-location", "printer-uri-supported",
                                      "device-uri"}));
}

// The refused reply still carries printer A. The result must be 0 with no queue taken from it, and
// the one report names the IPP status in words.
TEST(LoadCupsQueuesTest, RefusalIsReportedWithTheStatusText) {
  test::ReportCapture reports;
  ScriptedCups cups([](ipp_t* reply) { AddPrinter(reply, "A"); }, NoJobs,
                    IPP_STATUS_ERROR_FORBIDDEN);
  EXPECT_EQ(LoadCupsQueues(Cups()), 0);
  EXPECT_TRUE(Cups().queues.queues.empty());
  EXPECT_EQ(reports.messages(),
            std::vector<std::string>{"CUPS_BackEnd: get-printers failed: client-error-forbidden"});
}

// A loader that compared the status with IPP_STATUS_OK alone would fail here, as this is a
// different success code.
TEST(LoadCupsQueuesTest, SuccessStatusesUpToConflictingAttributesCount) {
  ScriptedCups cups([](ipp_t* reply) { AddPrinter(reply, "A"); }, NoJobs,
                    IPP_STATUS_OK_CONFLICTING);
  EXPECT_EQ(LoadCupsQueues(Cups()), 1);
  EXPECT_EQ(Cups().queues.count, 1);
}

// No ScriptedCups is used, so the state is reset by hand before and after. Both loaders try a port
// where nobody listens, and each must report the failure once, which makes 2.
TEST(LoadCupsQueuesTest, UnreachableServerIsReported) {
  test::ReportCapture reports;
  Cups() = CupsState{};
  Cups().server.settings.address = "127.0.0.1";
  Cups().server.settings.port = testing::FreeLoopbackPort();
  EXPECT_EQ(LoadCupsQueues(Cups()), 0);
  LoadCupsJobs(Cups());
  EXPECT_EQ(reports.Count("Connection to CUPS server failed."), 2);
  Cups() = CupsState{};
}

class LoadCupsJobsTest : public ::testing::Test {
 protected:
  // Two printers, so that a case can see a job reach Alpha without also showing up on Beta.
  static void Printers(ipp_t* reply) {
    AddPrinter(reply, "Alpha");
    AddPrinter(reply, "Beta");
  }
};

// Jobs 7 and 9 belong to Alpha. Jobs 11, 12 and 13 have an unknown queue, a URI without a slash
// and no URI, and must be dropped without disturbing the others.
TEST_F(LoadCupsJobsTest, AttachesJobsNewestFirstToTheirQueues) {
  ScriptedCups cups(Printers, [](ipp_t* reply) {
    AddJob(reply, 7, "ipp://localhost:631/printers/Alpha", 3);
    ippAddString(reply, IPP_TAG_JOB, IPP_TAG_NAME, "job-name", nullptr, "report.ps");
    ippAddString(reply, IPP_TAG_JOB, IPP_TAG_NAME, "job-originating-user-name", nullptr, "bob");
    ippAddInteger(reply, IPP_TAG_JOB, IPP_TAG_ENUM, "job-state", 4);
    ippAddInteger(reply, IPP_TAG_JOB, IPP_TAG_INTEGER, "time-at-creation", 1700000000);
    // The queue is found without regard to case.
    AddJob(reply, 9, "ipp://localhost:631/printers/alpha", 3000000);
    // A name with a language has another value tag than a plain name, so job 9 must end up without
    // a name.
    ippAddString(reply, IPP_TAG_JOB, IPP_TAG_NAMELANG, "job-name", "en", "ignored");
    AddJob(reply, 11, "ipp://localhost:631/printers/Nobody");
    AddJob(reply, 12, "no-slash-at-all");
    AddJob(reply, 13, nullptr);
  });
  ASSERT_EQ(LoadCupsQueues(Cups()), 1);
  LoadCupsJobs(Cups());

  const CupsQueue* alpha = FindCupsQueue(Cups().queues, "Alpha");
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(JobIds(alpha), (std::vector<int>{9, 7}));
  EXPECT_EQ(alpha->jobCount, 2);
  const CupsJob& nine = alpha->jobs.front();
  EXPECT_FALSE(nine.name);
  // 3000000 * 1024 is 3072000000, more than a signed 32-bit integer holds (2147483647). The size
  // must therefore be worked out in 64 bits; the LL does the same for the expected value.
  EXPECT_EQ(nine.size, 3000000LL * 1024);
  const CupsJob& seven = *std::next(alpha->jobs.begin());
  EXPECT_EQ(seven.name, "report.ps");
  EXPECT_EQ(seven.owner, "bob");
  EXPECT_EQ(seven.state, 4);
  EXPECT_EQ(seven.created, 1700000000);
  EXPECT_EQ(seven.size, 3 * 1024);

  const CupsQueue* beta = FindCupsQueue(Cups().queues, "Beta");
  ASSERT_NE(beta, nullptr);
  EXPECT_EQ(beta->jobCount, 0);
}

TEST_F(LoadCupsJobsTest, RequestNamesThePrinterUriAndKeepsTheJobUri) {
  ScriptedCups cups(Printers, NoJobs);
  ASSERT_EQ(LoadCupsQueues(Cups()), 1);
  LoadCupsJobs(Cups());
  ASSERT_EQ(cups.RequestCount(), 2u);
  // Request 0 was the one for the printers, so the jobs request is number 1.
  IppMessage sent = cups.Sent(1);
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(ippGetOperation(sent.get()), IPP_OP_GET_JOBS);
  const std::string base = "ipp://127.0.0.1:" + std::to_string(Cups().server.settings.port) + "/";
  EXPECT_EQ(testing::StringValues(sent.get(), "printer-uri"), std::vector<std::string>{base});
  EXPECT_EQ(testing::StringValues(sent.get(), "job-uri"),
            std::vector<std::string>{base + "jobs/"});
  EXPECT_EQ(testing::StringValues(sent.get(), "requested-attributes"),
            (std::vector<std::string>{"job-id", "job-k-octets", "time-at-creation",
                                      "job-printer-uri", "job-originating-user-name", "job-name",
                                      "job-state"}));
}

TEST_F(LoadCupsJobsTest, RefusalIsReportedAndLeavesQueuesWithoutJobs) {
  ScriptedCups cups(
      Printers, [](ipp_t* reply) { AddJob(reply, 7, "ipp://h/printers/Alpha"); }, IPP_STATUS_OK,
      IPP_STATUS_ERROR_BAD_REQUEST);
  ASSERT_EQ(LoadCupsQueues(Cups()), 1);
  // The capture starts after the queues are loaded, so the list holds only what LoadCupsJobs
  // reports. Job 7 in the refused reply must not reach Alpha.
  test::ReportCapture reports;
  LoadCupsJobs(Cups());
  EXPECT_EQ(reports.messages(),
            std::vector<std::string>{"CUPS_BackEnd: get-jobs failed: client-error-bad-request"});
  EXPECT_EQ(FindCupsQueue(Cups().queues, "Alpha")->jobCount, 0);
}

// The queues are loaded once and the jobs twice, with job 7 in both replies. If the second load
// only added to the list, the ids would be 7, 7 and the count 2.
TEST_F(LoadCupsJobsTest, ReloadReplacesEarlierJobs) {
  ScriptedCups cups(Printers, [](ipp_t* reply) { AddJob(reply, 7, "ipp://h/printers/Alpha"); });
  ASSERT_EQ(LoadCupsQueues(Cups()), 1);
  LoadCupsJobs(Cups());
  LoadCupsJobs(Cups());
  EXPECT_EQ(JobIds(FindCupsQueue(Cups().queues, "Alpha")), std::vector<int>{7});
  EXPECT_EQ(FindCupsQueue(Cups().queues, "Alpha")->jobCount, 1);
}

TEST_F(LoadCupsJobsTest, DebugTracesEveryJobAttribute) {
  ScriptedCups cups(Printers, [](ipp_t* reply) { AddJob(reply, 7, "ipp://h/printers/Alpha"); });
  ASSERT_EQ(LoadCupsQueues(Cups()), 1);
  // Debug goes on only after the queues are loaded, so that the expected text holds no traces of
  // the printers. ScriptedCups switches it off again.
  SetDebug(true);
  test::StderrCapture captured;
  LoadCupsJobs(Cups());
  EXPECT_EQ(captured.Finish(),
            "IPP job attribute: job-id\n"
            "IPP job attribute: job-k-octets\n"
            "IPP job attribute: job-printer-uri\n"
            "job-printer-uri: ipp://h/printers/Alpha\n"
            "End of job attrs\n");
}

}  // namespace
}  // namespace orvex
