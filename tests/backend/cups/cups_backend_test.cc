// The "CUPS v1.1" descriptor against a private CUPS daemon on loopback.
#include "backend/cups/cups_backend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "backend/cups/cups_loader.h"
#include "backend/cups/cups_transport.h"
#include "tests/backend/cups/cupsd_harness.h"
#include "tests/support/report_capture.h"
#include "tests/support/stderr_capture.h"
#include "util/helpers.h"
#include "util/report.h"

namespace orvex {
namespace {

using testing::CupsdHarness;
using testing::PrinterConf;

// The backend the current case selected; its state outlives Release, so a
// case can look at what Finalize left.
std::unique_ptr<SpoolerBackEnd> g_cups;

// Needs a selected backend: g_cups is used without a null check. The cast holds because SelectCups
// offers nothing but the CUPS descriptor.
CupsState& Cups() { return static_cast<CupsState&>(g_cups->state()); }

// Gives Finalize's result, or 0 when nothing is selected, as after a skipped SetUp. The object
// stays in g_cups, and a second call does not finalize again.
int ReleaseBackEnd() { return g_cups ? g_cups->Release() : 0; }

// The backend itself, linked in, rather than the registry's entry that
// loads it as a module: the cases look into its state.
SpoolerBackEnd* SelectCups() {
  // A registry of one entry, ended by null like the full one.
  static const BackEnd* const kCupsOnly[] = {&kCupsDescriptor, nullptr};
  g_cups = SpoolerBackEnd::Select(kCupsBackEnd, SystemPaths(), kCupsOnly);
  SpoolerBackEnd* cups = g_cups.get();
  // No test may ever run the system's own init script.
  cups->SetOption("restart", "/bin/true");
  return cups;
}

// Points the backend at `port` the way the filter does: options in
// document order, then Init.
int InitAgainst(SpoolerBackEnd* cups, int port) {
  cups->SetOption("address", "127.0.0.1");
  cups->SetOption("port", std::to_string(port).c_str());
  // Gives 1 when the printers were loaded and 0 when the server could not be reached or refused.
  return cups->Init();
}

// Keeps the order of the backend's own list, because that order is itself checked.
std::vector<std::string> QueueNames() {
  std::vector<std::string> names;
  for (const auto& queue : Cups().queues.queues) names.push_back(queue->name);
  return names;
}

// One private daemon with three printers and three jobs serves the whole suite, while the backend
// is selected afresh for each case. Cases must therefore leave the daemon's printers and jobs as
// they are, or later cases see other counts.
class CupsBackEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cupsd_ = CupsdHarness::StartForSuite(
        {{.name = "Alpha", .info = "Alpha test queue", .location = "Room 101"},
         {.name = "beta", .state = "Stopped", .stateMessage = "Paused for maintenance"},
         {.name = "Gamma", .accepting = false}},
        &skip_);
    if (!cupsd_) return;
    // The jobs are held so that they stay in their queues while the cases run. Bob's must follow
    // Alice's, since the newest is expected first, and the sizes are chosen to show the rounding
    // to kilobytes.
    first_alpha_job_ = cupsd_->SubmitHeldJob("Alpha", "alice", "first.ps", 1500);
    second_alpha_job_ = cupsd_->SubmitHeldJob("Alpha", "bob", "second.ps", 100);
    beta_job_ = cupsd_->SubmitHeldJob("beta", "carol", "third.ps", 10);
  }
  static void TearDownTestSuite() { cupsd_.reset(); }

  void SetUp() override {
    // A skip here leaves out the case's body, but TearDown still runs, with nothing selected.
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    cups_ = SelectCups();
  }
  void TearDown() override {
    ReleaseBackEnd();
    // The state goes with the object, so settings and queues do not carry over into the next case.
    g_cups.reset();
  }

  static std::string skip_;
  static std::unique_ptr<CupsdHarness> cupsd_;
  static int first_alpha_job_;
  static int second_alpha_job_;
  static int beta_job_;
  SpoolerBackEnd* cups_ = nullptr;
};

std::string CupsBackEndTest::skip_;
std::unique_ptr<CupsdHarness> CupsBackEndTest::cupsd_;
// 0 means that no job was submitted; the case that needs the jobs checks for it first.
int CupsBackEndTest::first_alpha_job_ = 0;
int CupsBackEndTest::second_alpha_job_ = 0;
int CupsBackEndTest::beta_job_ = 0;

TEST_F(CupsBackEndTest, InitLoadsTheServersPrintersInReverseOrder) {
  ASSERT_EQ(InitAgainst(cups_, cupsd_->port()), 1);
  // The server lists Alpha, beta, Gamma (sorted without regard to case).
  EXPECT_EQ(QueueNames(), (std::vector<std::string>{"Gamma", "beta", "Alpha"}));
  // The count is kept beside the list, so the two are checked separately.
  EXPECT_EQ(Cups().queues.count, 3);
}

TEST_F(CupsBackEndTest, QueueRecordsCarryTheServersAttributes) {
  ASSERT_EQ(InitAgainst(cups_, cupsd_->port()), 1);
  // FindQueue returns the general record type. The cast is right because the records of this
  // backend are CupsQueue objects.
  auto* alpha = static_cast<CupsQueue*>(cups_->FindQueue("Alpha"));
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->state, IPP_PSTATE_IDLE);
  EXPECT_EQ(alpha->accepting, 1);
  EXPECT_EQ(alpha->info, "Alpha test queue");
  EXPECT_EQ(alpha->location, "Room 101");
  EXPECT_EQ(alpha->deviceUri, "file:///dev/null");
  // The URI is optional and must be present before the next line looks into it.
  ASSERT_TRUE(alpha->uri);
  EXPECT_NE(alpha->uri->find("/printers/Alpha"), std::string::npos);

  auto* beta = static_cast<CupsQueue*>(cups_->FindQueue("beta"));
  ASSERT_NE(beta, nullptr);
  // The configuration in SetUpTestSuite says "Stopped", which has to arrive as the IPP state
  // value.
  EXPECT_EQ(beta->state, IPP_PSTATE_STOPPED);
  EXPECT_EQ(beta->stateMessage, "Paused for maintenance");

  auto* gamma = static_cast<CupsQueue*>(cups_->FindQueue("Gamma"));
  ASSERT_NE(gamma, nullptr);
  // Accepting jobs and being stopped are separate attributes: beta is stopped, while Gamma refuses
  // new jobs.
  EXPECT_EQ(gamma->accepting, 0);
}

TEST_F(CupsBackEndTest, FindIgnoresCaseCompareDoesNot) {
  ASSERT_EQ(InitAgainst(cups_, cupsd_->port()), 1);
  QueueRecord* alpha = cups_->FindQueue("aLPHA");
  ASSERT_NE(alpha, nullptr);
  // The record carries the server's spelling, not the one that was asked for.
  EXPECT_STREQ(cups_->GetQueueName(alpha), "Alpha");
  EXPECT_EQ(cups_->CompareQueueName(alpha, "Alpha"), 0);
  // The result is like strcmp's, 0 for equal. A caller that cares about the exact spelling has to
  // compare after finding.
  EXPECT_NE(cups_->CompareQueueName(alpha, "alpha"), 0);
  EXPECT_EQ(cups_->FindQueue("Delta"), nullptr);
  EXPECT_STREQ(cups_->GetQueueName(nullptr), "");
}

TEST_F(CupsBackEndTest, HeldJobsArriveOnTheirQueuesNewestFirst) {
  // The jobs were submitted once for the suite, so a failed submission is caught here, before ids
  // are compared.
  ASSERT_NE(first_alpha_job_, 0);
  ASSERT_NE(second_alpha_job_, 0);
  ASSERT_NE(beta_job_, 0);
  test::ReportCapture reports;
  ASSERT_EQ(InitAgainst(cups_, cupsd_->port()), 1);
  // Looked at before the counts, so that a refused job query shows with its message and not just
  // as a wrong number.
  EXPECT_EQ(reports.All().find("get-jobs failed"), std::string::npos) << reports.All();

  auto* alpha = static_cast<CupsQueue*>(cups_->FindQueue("Alpha"));
  ASSERT_NE(alpha, nullptr);
  // Stops the case unless there are two jobs, because front() and the step to the second one need
  // them.
  ASSERT_EQ(alpha->jobCount, 2);
  const CupsJob& newest = alpha->jobs.front();
  const CupsJob& oldest = *std::next(alpha->jobs.begin());
  EXPECT_EQ(newest.id, second_alpha_job_);
  EXPECT_EQ(newest.owner, "bob");
  EXPECT_EQ(newest.name, "second.ps");
  // The server counts jobs in units of 1024 bytes, rounded up: 100 bytes are one unit, 1024, and
  // Alice's 1500 bytes are two, 2048.
  EXPECT_EQ(newest.size, 1024);
  EXPECT_EQ(newest.state, IPP_JSTATE_HELD);
  EXPECT_GT(newest.created, 0);
  EXPECT_EQ(oldest.id, first_alpha_job_);
  EXPECT_EQ(oldest.owner, "alice");
  EXPECT_EQ(oldest.size, 2048);

  auto* beta = static_cast<CupsQueue*>(cups_->FindQueue("beta"));
  ASSERT_NE(beta, nullptr);
  ASSERT_EQ(beta->jobCount, 1);
  EXPECT_EQ(beta->jobs.front().id, beta_job_);
  // Gamma was given no job, so a job filed under the wrong queue would show here.
  EXPECT_EQ(static_cast<CupsQueue*>(cups_->FindQueue("Gamma"))->jobCount, 0);
}

TEST_F(CupsBackEndTest, ServerChangeLoadsOnlyOnceInitialised) {
  // Start-up sets the options before Init: Init alone asks the server.
  cups_->SetOption("address", "127.0.0.1");
  cups_->SetOption("port", std::to_string(cupsd_->port()).c_str());
  // Address and port are both known by now, and still nothing has been loaded.
  EXPECT_EQ(Cups().queues.count, 0);
  EXPECT_EQ(cups_->Init(), 1);
  EXPECT_EQ(Cups().queues.count, 3);
  EXPECT_EQ(static_cast<CupsQueue*>(cups_->FindQueue("Alpha"))->jobCount, 2);
  // After Init a change of server reloads at once.
  cups_->SetOption("port", std::to_string(testing::FreeLoopbackPort()).c_str());
  // Nothing serves the new port, so the reload fails, and the records of the former server must
  // not stay behind.
  EXPECT_EQ(Cups().queues.count, 0);
  cups_->SetOption("port", std::to_string(cupsd_->port()).c_str());
  // Going back to the first port fills the list again without another Init.
  EXPECT_EQ(Cups().queues.count, 3);
}

TEST_F(CupsBackEndTest, UnreachableServerFailsQuicklyWithTwoReports) {
  test::ReportCapture reports;
  // The steady clock is used because a change of the system time must not upset the measured span.
  const auto start = std::chrono::steady_clock::now();
  cups_->SetOption("address", "127.0.0.1");
  cups_->SetOption("port", std::to_string(testing::FreeLoopbackPort()).c_str());
  // Setting the options reports nothing, so both reports counted below come from Init.
  EXPECT_EQ(reports.Count("Connection to CUPS server failed."), 0);
  EXPECT_EQ(cups_->Init(), 0);
  EXPECT_EQ(reports.Count("Connection to CUPS server failed."), 2);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(cups_->FindQueue("Alpha"), nullptr);
}

TEST_F(CupsBackEndTest, PortBeforeAddressContactsNoServer) {
  test::ReportCapture reports;
  // The reverse of InitAgainst's order: the port arrives while no address has been set.
  cups_->SetOption("port", std::to_string(cupsd_->port()).c_str());
  EXPECT_EQ(reports.Count("Connection to CUPS server failed."), 0);
  EXPECT_EQ(Cups().queues.count, 0);
  cups_->SetOption("address", "127.0.0.1");
  EXPECT_EQ(cups_->Init(), 1);
  EXPECT_EQ(Cups().queues.count, 3);
}

TEST_F(CupsBackEndTest, InitGivesUnsetSettingsTheirDefaults) {
  // The private cupsd counts as a running server, so nothing is started.
  cups_->SetOption("restart", nullptr);
  test::ReportCapture reports;
  // The result is left unchecked: whether a server answers on the default address depends on the
  // machine. The settings are filled in either way.
  cups_->Init();
  const CupsSettings& settings = Cups().server.settings;
  EXPECT_EQ(settings.user, std::string(CurrentUserName()));
  // The password is the one text setting here that gets no default.
  EXPECT_FALSE(settings.password);
  EXPECT_EQ(settings.address, "localhost");
  EXPECT_EQ(settings.port, 631);
  EXPECT_EQ(settings.initScript, std::string(DefaultInitScript()));
  EXPECT_EQ(settings.lpCommand, "/usr/bin/lp");
  EXPECT_TRUE(settings.autoRestart);
}

TEST_F(CupsBackEndTest, FinalizeFreesRecordsAndSettings) {
  cups_->SetOption("password", "hush");
  ASSERT_EQ(InitAgainst(cups_, cupsd_->port()), 1);
  // Released early to look at what remains; the call in TearDown then finds the work done.
  EXPECT_EQ(ReleaseBackEnd(), 1);
  EXPECT_EQ(Cups().queues.count, 0);
  EXPECT_TRUE(Cups().queues.queues.empty());
  const CupsSettings& settings = Cups().server.settings;
  // The settings must be unset, not merely empty strings.
  EXPECT_FALSE(settings.user);
  EXPECT_FALSE(settings.password);
  EXPECT_FALSE(settings.address);
  EXPECT_FALSE(settings.initScript);
  EXPECT_FALSE(settings.lpCommand);
  // 0 and not 631, since the default port is filled in by Init.
  EXPECT_EQ(settings.port, 0);
}

// CUPS 2.4 answers CUPS-Get-Printers on a server without printers with
// client-error-not-found rather than an empty success, so the refusal path
// is what a printerless server shows.
TEST_F(CupsBackEndTest, ServerWithoutPrintersRefusesThePrinterList) {
  CupsdHarness empty;
  ASSERT_TRUE(empty.Start({})) << empty.error();
  test::ReportCapture reports;
  // A refused printer list makes Init fail just as an unreachable server does.
  EXPECT_EQ(InitAgainst(cups_, empty.port()), 0);
  // Asked once: setting the port before Init does not ask as well.
  EXPECT_EQ(reports.Count("CUPS_BackEnd: get-printers failed: client-error-not-found"), 1);
  EXPECT_EQ(Cups().queues.count, 0);
  EXPECT_EQ(cups_->FindQueue("Alpha"), nullptr);
}

// Settings that need no server: the port stays 0, so nothing reloads.
class CupsSetOptionTest : public ::testing::Test {
 protected:
  void SetUp() override { cups_ = SelectCups(); }
  void TearDown() override {
    ReleaseBackEnd();
    g_cups.reset();
  }
  SpoolerBackEnd* cups_ = nullptr;
};

TEST_F(CupsSetOptionTest, TextSettings) {
  // The reference stays good for the whole case because the backend is not replaced, so each
  // SetOption shows through it.
  const CupsSettings& settings = Cups().server.settings;
  cups_->SetOption("user", "alice");
  EXPECT_EQ(settings.user, "alice");
  // An empty string and null both unset the user.
  for (const char* empty : {"", static_cast<const char*>(nullptr)}) {
    cups_->SetOption("user", empty);
    EXPECT_FALSE(settings.user);
  }
  cups_->SetOption("password", "pw");
  EXPECT_EQ(settings.password, "pw");
  cups_->SetOption("password", nullptr);
  EXPECT_FALSE(settings.password);
  cups_->SetOption("address", nullptr);
  // A null address falls back to "localhost" at once, whereas user, password and lpr become unset.
  EXPECT_EQ(settings.address, "localhost");
  cups_->SetOption("restart", "/sbin/cups-init");
  EXPECT_EQ(settings.initScript, "/sbin/cups-init");
  cups_->SetOption("lpr", "/usr/local/bin/lp");
  EXPECT_EQ(settings.lpCommand, "/usr/local/bin/lp");
  cups_->SetOption("lpr", nullptr);
  EXPECT_FALSE(settings.lpCommand);
  // Option names are matched with their case. The user was unset above, so "User" taken for "user"
  // would leave a value behind.
  cups_->SetOption("User", "ignored");
  cups_->SetOption("colour", "ignored");
  EXPECT_FALSE(settings.user);
}

TEST_F(CupsSetOptionTest, AutoRestartOnlyForExactlyYes) {
  const struct {
    const char* value;
    bool on;
  } cases[] = {{"yes", true}, {"Yes", false}, {"YES", false}, {"1", false}, {nullptr, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(null)");
    // Starts from the opposite value, so that the option has to write its result. Otherwise the
    // "no" cases would pass even if nothing happened.
    Cups().server.settings.autoRestart = !c.on;
    cups_->SetOption("autorestart", c.value);
    EXPECT_EQ(Cups().server.settings.autoRestart, c.on);
  }
}

TEST_F(CupsSetOptionTest, PortIsReadLikeStrtol) {
  test::ReportCapture reports;
  const struct {
    const char* value;
    int port;
  } cases[] = {{"0", 0}, {"abc", 0}, {nullptr, 0}};
  for (const auto& c : cases) {
    cups_->SetOption("port", c.value);
    EXPECT_EQ(Cups().server.settings.port, c.port);
  }
  // Before Init a number that differs contacts no server: Init will.
  cups_->SetOption("port", " +7x");
  // Read as strtol reads " +7x": the blank is skipped, the sign taken, and the number ends at the
  // 'x', which leaves 7.
  EXPECT_EQ(Cups().server.settings.port, 7);
  EXPECT_EQ(reports.Count("Connection to CUPS server failed."), 0);
}

// The operations are compared by address, which works because the descriptor is linked in here. No
// fixture is used, so the case releases and drops the backend itself.
TEST(CupsDescriptorTest, IdNameAndTheSixOperations) {
  SelectCups();
  const BackEnd* cups = &g_cups->descriptor();
  ASSERT_EQ(cups, &kCupsDescriptor);
  EXPECT_EQ(cups->id, 1);
  EXPECT_STREQ(cups->name, "CUPS v1.1");
  EXPECT_EQ(cups->Init, &CupsInit);
  EXPECT_EQ(cups->Finalize, &CupsFinalize);
  EXPECT_EQ(cups->SetOption, &CupsSetOption);
  EXPECT_EQ(cups->FindQueue, &CupsFindQueue);
  EXPECT_EQ(cups->CompareQueueName, &CupsCompareQueueName);
  EXPECT_EQ(cups->GetQueueName, &CupsGetQueueName);
  // Finalize gives 1 even though Init was not called.
  EXPECT_EQ(ReleaseBackEnd(), 1);
  g_cups.reset();
}

// Basic authentication against the real daemon, with a local account.
class CupsBasicAuthTest : public ::testing::Test {
 protected:
  static constexpr const char* kUser = "orvexcups";
  static constexpr const char* kPassword = "Pw-4-orvex";

  static void SetUpTestSuite() {
    // Asked before the account is made, so that a machine that cannot run the suite gets no new
    // account.
    skip_ = CupsdHarness::SkipReason();
    if (!skip_.empty()) return;
    created_account_ = testing::EnsureLocalAccount(kUser, kPassword);
    cupsd_ = CupsdHarness::StartForSuite({{.name = "Alpha"}}, &skip_, true);
  }
  static void TearDownTestSuite() {
    cupsd_.reset();
    // An account that was there before the suite is left alone.
    if (created_account_) testing::RemoveLocalAccount(kUser);
  }
  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    cups_ = SelectCups();
    cups_->SetOption("autorestart", "no");
  }
  void TearDown() override {
    ReleaseBackEnd();
    g_cups.reset();
  }

  static std::string skip_;
  static bool created_account_;
  static std::unique_ptr<CupsdHarness> cupsd_;
  SpoolerBackEnd* cups_ = nullptr;
};

std::string CupsBasicAuthTest::skip_;
bool CupsBasicAuthTest::created_account_ = false;
std::unique_ptr<CupsdHarness> CupsBasicAuthTest::cupsd_;

TEST_F(CupsBasicAuthTest, CredentialsOpenTheServer) {
  test::ReportCapture reports;
  // Debug output is turned on because it is the likeliest place for a password to slip out. The
  // switch is global, so it goes off again before the first check.
  SetDebug(true);
  test::StderrCapture captured;
  cups_->SetOption("user", kUser);
  cups_->SetOption("password", kPassword);
  const int result = InitAgainst(cups_, cupsd_->port());
  const std::string diagnostics = captured.Finish();
  SetDebug(false);

  EXPECT_EQ(result, 1) << reports.All() << diagnostics;
  EXPECT_NE(cups_->FindQueue("alpha"), nullptr);
  // rfind with position 0 looks at the start alone, so this tests for the prefix.
  EXPECT_EQ(Cups().server.authorization.rfind("Basic ", 0), 0u);
  // The encoded pair counts as a secret too, as base64 is easily turned back. Six characters are
  // cut off for "Basic ", blank included.
  for (const std::string& secret : {std::string(kPassword), Cups().server.authorization.substr(6)}) {
    EXPECT_EQ(diagnostics.find(secret), std::string::npos);
    EXPECT_EQ(reports.All().find(secret), std::string::npos);
  }
}

TEST_F(CupsBasicAuthTest, NoPasswordGetsNoPrinters) {
  cups_->SetOption("user", kUser);
  EXPECT_EQ(InitAgainst(cups_, cupsd_->port()), 0);
  EXPECT_EQ(Cups().queues.count, 0);
  // A user without a password produces no header at all.
  EXPECT_TRUE(Cups().server.authorization.empty());
}

}  // namespace
}  // namespace orvex
