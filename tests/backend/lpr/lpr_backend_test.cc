/*
 * Drives the LPRng and BSD backends through SpoolerBackEnd, from options to Init and Release, with
 * temporary printcaps and small scripts in place of lpq. A test settles the printcap path first,
 * because Select is handed the paths, then sets options, because Init fills the settings still
 * missing, reads the printcaps and refreshes the queues from lpq. State() gives the checks a view
 * of the settings, queues and printcap lists that result.
 */
#include "backend/lpr/lpr_backend.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "backend/lpr/lpr_state.h"
#include "backend/lpr/queue_match.h"
#include "tests/backend/lpr/lpr_test_env.h"
#include "tests/support/report_capture.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/temp_dir.h"
#include "util/system.h"

namespace orvex {
namespace {

using test::ReadFile;
using test::ReportCapture;
using test::TempDir;

// SetOption reports this when the printcap setting names no existing file; Init does not repeat
// it.
constexpr char kMissingMessage[] = "The specified printcap file does not exist!";

// Each case selects a backend of its own, with the system printcap at a
// path of the test's (an empty file unless the case writes one).
class LprBackendTest : public ::testing::Test {
 protected:
  void SetUp() override { paths_.printcap = dir_.Write("printcap", ""); }

  // The new backend replaces the old one, so a pointer from an earlier call, or a reference from
  // State(), must not be used afterwards.
  SpoolerBackEnd* Select(int id) {
    backend_ = SpoolerBackEnd::Select(id, paths_);
    return backend_.get();
  }
  // Has an effect only on a later Select, which is where paths_ is handed over.
  void UsePrintcap(const std::string& path) { paths_.printcap = path; }
  // The cast holds because the tests here select only the two lpr backends, and both keep an
  // LprState.
  LprState& State() { return static_cast<LprState&>(backend_->state()); }

  // The primary names of the queues, newest first.
  std::vector<std::string> QueueNames() {
    std::vector<std::string> names;
    for (const auto& queue : State().queues) names.push_back(LprQueueName(queue.get()));
    return names;
  }

  TempDir dir_;
  SystemPaths paths_;
  // Declared last and so destroyed first, while the directory and the paths still exist.
  std::unique_ptr<SpoolerBackEnd> backend_;
};

TEST_F(LprBackendTest, DescriptorsShareTheOperations) {
  EXPECT_EQ(kLprngDescriptor.id, 2);
  EXPECT_STREQ(kLprngDescriptor.name, "LPRng");
  EXPECT_EQ(kBsdDescriptor.id, 3);
  EXPECT_STREQ(kBsdDescriptor.name, "BSD LPR");
  // Both descriptors point to the same functions; what sets the backends apart at run time is the
  // flavour kept in the state, checked below.
  for (const BackEnd* backend : {&kLprngDescriptor, &kBsdDescriptor}) {
    EXPECT_EQ(backend->Init, &LprInit);
    EXPECT_EQ(backend->Finalize, &LprFinalize);
    EXPECT_EQ(backend->SetOption, &LprSetOption);
    EXPECT_EQ(backend->FindQueue, &LprFindQueue);
    EXPECT_EQ(backend->CompareQueueName, &LprCompareQueueName);
    EXPECT_EQ(backend->GetQueueName, &LprGetQueueName);
  }
  // Comparing addresses shows that the backend refers to the descriptor itself and not to a copy.
  EXPECT_EQ(&Select(2)->descriptor(), &kLprngDescriptor);
  EXPECT_EQ(State().flavour, LprFlavour::kLprng);
  EXPECT_EQ(&Select(3)->descriptor(), &kBsdDescriptor);
  EXPECT_EQ(State().flavour, LprFlavour::kBsd);
}

TEST_F(LprBackendTest, SetOptionStoresTheTwelveSettings) {
  SpoolerBackEnd* backend = Select(kBsdBackEnd);
  ReportCapture reports;
  for (int i = 0; i < kSettingCount; ++i) {
    // Each value contains its key, such as "lpq=set", so settings stored in each other's place
    // would show. The string is a temporary, so the check in the next loop also needs the backend
    // to have kept a copy.
    backend->SetOption(kLprSettingKeys[i], (std::string(kLprSettingKeys[i]) + "=set").c_str());
  }
  // The index serves as key position and as LprSetting value, so the key table and the enum must
  // keep the same order.
  for (int i = 0; i < kSettingCount; ++i) {
    EXPECT_STREQ(LprSettingValue(State(), static_cast<LprSetting>(i)), (std::string(kLprSettingKeys[i]) + "=set").c_str());
  }
  // The last value given wins; other names, in any case, are ignored.
  backend->SetOption("lpq", "/opt/lpq");
  backend->SetOption("LPQ", "/wrong");
  backend->SetOption("debug", "1");
  EXPECT_STREQ(LprSettingValue(State(), kSettingLpq), "/opt/lpq");
  // Only the printcap setting looks at the file system.
  ASSERT_EQ(reports.messages().size(), 1u);
  EXPECT_EQ(reports.messages()[0], kMissingMessage);
}

TEST_F(LprBackendTest, PrintcapThatDoesNotExistIsReportedAndKept) {
  SpoolerBackEnd* backend = Select(kLprngBackEnd);
  ReportCapture reports;
  backend->SetOption("printcap", dir_.Path("missing").c_str());
  EXPECT_EQ(reports.messages(), std::vector<std::string>{kMissingMessage});
  EXPECT_EQ(LprSettingValue(State(), kSettingPrintcap), dir_.Path("missing"));
  backend->SetOption("printcap", dir_.Write("printcap", "").c_str());
  // Still the one message from before: a file that exists adds none.
  EXPECT_EQ(reports.messages().size(), 1u);
}

TEST_F(LprBackendTest, OptionWithoutValueLeavesTheDefault) {
  SpoolerBackEnd* backend = Select(kBsdBackEnd);
  ReportCapture reports;
  backend->SetOption("lpq", "/opt/lpq");
  // A null value clears what was set before, so that Init can fill in the default later.
  backend->SetOption("lpq", nullptr);
  // With no path there is nothing to look for, hence no report about a missing file.
  backend->SetOption("printcap", nullptr);
  EXPECT_EQ(LprSettingValue(State(), kSettingLpq), nullptr);
  EXPECT_TRUE(reports.messages().empty());
}

TEST_F(LprBackendTest, InitFillsTheDefaults) {
  UsePrintcap(dir_.Write("printcap", ""));
  SpoolerBackEnd* backend = Select(kBsdBackEnd);
  // Set before Init, which fills only the settings that have no value yet.
  backend->SetOption("lpc", "/opt/lpc");
  EXPECT_EQ(backend->Init(), 1);
  EXPECT_EQ(LprSettingValue(State(), kSettingPrintcap), paths_.printcap);
  EXPECT_EQ(LprSettingValue(State(), kSettingServer), LocalHostName());
  EXPECT_STREQ(LprSettingValue(State(), kSettingLpc), "/opt/lpc");
  EXPECT_STREQ(LprSettingValue(State(), kSettingLpr), "/usr/bin/lpr");
  EXPECT_STREQ(LprSettingValue(State(), kSettingLprm), "/usr/bin/lprm");
  EXPECT_STREQ(LprSettingValue(State(), kSettingLpq), "/usr/bin/lpq");
  EXPECT_STREQ(LprSettingValue(State(), kSettingSpoolDir), "/var/spool/lpd");
  EXPECT_STREQ(LprSettingValue(State(), kSettingLpUser), "lp");
  EXPECT_STREQ(LprSettingValue(State(), kSettingLpGroup), "lp");
  // This setting and the two below have no default and stay null unless an option gives them.
  EXPECT_EQ(LprSettingValue(State(), kSettingReload), nullptr);
  EXPECT_EQ(LprSettingValue(State(), kSettingPrintconf), nullptr);
  EXPECT_EQ(LprSettingValue(State(), kSettingPrintconfDb), nullptr);
  // Finalize forgets them all, and the queues.
  EXPECT_EQ(backend_->Release(), 1);
  for (int i = 0; i < kSettingCount; ++i) EXPECT_EQ(LprSettingValue(State(), static_cast<LprSetting>(i)), nullptr);
}

// Both files define lp. The configured one is read first, so its entry creates the queue and the
// system file adds only sys.
TEST_F(LprBackendTest, ConfiguredPrintcapIsReadBeforeTheSystemOne) {
  std::string custom = dir_.Write("custom", "lp|mine:sd=/custom:\n");
  UsePrintcap(dir_.Write("printcap", "lp:sd=/system:\nsys:sh:\n"));
  SpoolerBackEnd* backend = Select(kLprngBackEnd);
  backend->SetOption("printcap", custom.c_str());
  // This program prints nothing, so the refresh in Init leaves the queues as the printcap made
  // them.
  backend->SetOption("lpq", "/bin/true");
  EXPECT_EQ(backend->Init(), 1);
  EXPECT_EQ(QueueNames(), (std::vector<std::string>{"sys", "lp"}));
  // Finds lp by its alias "mine", which also shows that the comparison ignores case.
  LprQueue* lp = static_cast<LprQueue*>(backend->FindQueue("MINE"));
  ASSERT_NE(lp, nullptr);
  EXPECT_EQ(lp->fields[0].value, "/custom");
  const PrintcapLists& printcaps = State().printcaps;
  ASSERT_EQ(printcaps.secondary.size(), 1u);
  EXPECT_EQ(printcaps.secondary[0]->path, custom);
  ASSERT_EQ(printcaps.primary.size(), 1u);
  EXPECT_EQ(printcaps.primary[0]->path, paths_.printcap);
  // The queue remembers the file that first defined it, here the configured one.
  EXPECT_EQ(lp->file, printcaps.secondary[0].get());
}

TEST_F(LprBackendTest, WithoutPrintcapOptionOnlyTheSystemFileIsRead) {
  UsePrintcap(dir_.Write("printcap", "sys|alias:sh:\n"));
  // Null stands for no option at all; the other round names the system file itself, which must not
  // be read a second time as a configured one.
  for (const char* setting : {static_cast<const char*>(nullptr), paths_.printcap.c_str()}) {
    SpoolerBackEnd* backend = Select(kLprngBackEnd);
    if (setting) backend->SetOption("printcap", setting);
    backend->SetOption("lpq", "/bin/true");
    backend->Init();
    EXPECT_TRUE(State().printcaps.secondary.empty());
    EXPECT_EQ(State().printcaps.primary.size(), 1u);
    EXPECT_EQ(QueueNames(), std::vector<std::string>{"sys"});
  }
}

// A printcap option naming a missing file: Init reports it and still
// succeeds, with the system printcap's queues, also when it has none.
TEST_F(LprBackendTest, MissingPrintcapLeavesTheSystemQueues) {
  struct Case {
    int backend;
    const char* system;
    std::vector<std::string> queues;
  };
  const Case cases[] = {
      {kBsdBackEnd, "sys:sh:\n", {"sys"}},
      {kLprngBackEnd, "# no printers here\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.system);
    UsePrintcap(dir_.Write("printcap", c.system));
    SpoolerBackEnd* backend = Select(c.backend);
    ReportCapture reports;
    backend->SetOption("printcap", dir_.Path("missing").c_str());
    backend->SetOption("lpq", "/bin/true");
    // Started after SetOption, so it holds only what Init writes; the message for the user goes
    // through the reporter instead.
    test::StderrCapture captured;
    EXPECT_EQ(backend->Init(), 1);
    EXPECT_EQ(captured.Finish(), "fopen(printcap): No such file or directory\n");
    EXPECT_EQ(reports.messages(), std::vector<std::string>{kMissingMessage});
    EXPECT_EQ(QueueNames(), c.queues);
    // A queue count of 0 is how a caller tells that the spooler gave no
    // queue at all.
    EXPECT_EQ(State().queueCount, static_cast<int>(c.queues.size()));
    // With sys as the only queue, one of these names is found; with no queue none is, the empty
    // name included.
    for (const std::string name : {"lp", "sys", "", "lp@localhost"}) {
      const bool known = std::find(c.queues.begin(), c.queues.end(), name) != c.queues.end();
      EXPECT_EQ(backend->FindQueue(name.c_str()) != nullptr, known) << name;
    }
  }
}

TEST_F(LprBackendTest, LprngRefreshRunsLpqOnceForAllQueues) {
  std::string calls = dir_.Path("calls");
  // The script appends its arguments to a file on each run, so the content of that file shows how
  // often it ran and with what.
  std::string lpq = dir_.WriteScript(
      "lpq", "echo \"$*\" >> " + calls + "\ncat " + testing::LpqData("lprng/lp-stopped-active-held.txt") + "\n");
  UsePrintcap(testing::LpqData("lprng/printcap.txt"));
  SpoolerBackEnd* backend = Select(kLprngBackEnd);
  backend->SetOption("lpq", lpq.c_str());
  backend->Init();
  EXPECT_EQ(ReadFile(calls), "-a\n");
  // For LPRng the host after the @ does not keep the name from matching the queue lp.
  LprQueue* lp = static_cast<LprQueue*>(backend->FindQueue("lp@localhost"));
  ASSERT_NE(lp, nullptr);
  EXPECT_EQ(lp->state, kQueuePrinting);
  EXPECT_EQ(lp->jobCount, 5);
  // The listing says nothing about laser, which therefore stays idle.
  EXPECT_EQ(static_cast<LprQueue*>(backend->FindQueue("laser"))->state, kQueueIdle);
}

TEST_F(LprBackendTest, BsdRefreshRunsLpqForEveryQueue) {
  std::string calls = dir_.Path("calls");
  // The script logs its arguments, then answers -Plp with a captured listing and any other queue
  // with "no entries".
  std::string lpq = dir_.WriteScript("lpq",
                                     "echo \"$*\" >> " + calls + "\n"
                                     "case \"$1\" in -Plp) cat " + testing::LpqData("bsd/lp-stopped-active.txt") +
                                         ";; *) echo 'no entries';; esac\n");
  UsePrintcap(testing::LpqData("bsd/printcap.txt"));
  SpoolerBackEnd* backend = Select(kBsdBackEnd);
  backend->SetOption("lpq", lpq.c_str());
  backend->Init();
  // Newest queue first, remote queues included.
  EXPECT_EQ(ReadFile(calls), "-Pfwd\n-Plaser\n-Plp\n");
  LprQueue* lp = static_cast<LprQueue*>(backend->FindQueue("lp0"));
  // The active job makes the queue printing although its status text says that printing is
  // disabled.
  EXPECT_EQ(lp->state, kQueuePrinting);
  EXPECT_EQ(lp->statusText, "printing disabled");
  EXPECT_EQ(lp->jobCount, 6);
  EXPECT_EQ(static_cast<LprQueue*>(backend->FindQueue("fwd"))->statusText, "no entries");
}

TEST_F(LprBackendTest, BrokenLpqLeavesQueuesIdle) {
  struct Case {
    const char* name;
    std::string lpq;
  };
  // The failing script prints a line that would set the state to printing if it were parsed, so
  // its exit status must make the backend discard the output.
  const std::vector<Case> cases = {
      {"missing", dir_.Path("no-such-lpq")},
      {"failing", dir_.WriteScript("failing", "echo 'Printing stopped'\nexit 1\n")},
      {"garbage", dir_.WriteScript("garbage", "head -c 100000 /dev/urandom\n")},
  };
  UsePrintcap(testing::LpqData("bsd/printcap.txt"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int id : {kLprngBackEnd, kBsdBackEnd}) {
      SpoolerBackEnd* backend = Select(id);
      backend->SetOption("lpq", c.lpq.c_str());
      // Keeps error messages from a missing or failing program out of the test's output; their
      // text is not checked.
      test::StderrCapture captured;
      EXPECT_EQ(backend->Init(), 1);
      captured.Finish();
      ASSERT_EQ(State().queueCount, 3);
      // Random bytes may happen to form a status, so for that case only the number of queues is
      // certain.
      if (c.name != std::string("garbage")) {
        for (const auto& queue : State().queues) {
          EXPECT_EQ(queue->state, kQueueIdle);
          EXPECT_EQ(queue->statusText, "Idle");
        }
      }
    }
  }
}

TEST_F(LprBackendTest, ReloadStartsTheDaemonWhenRootFindsNoLpd) {
  std::string record = dir_.Path("reload.out");
  // Writes down its own path and arguments, then whether its descriptor 2 is open, so one file
  // answers how it was called and what it inherited.
  std::string reload = dir_.WriteScript(
      "reload", "echo \"$0 $*\" > " + record +
                    "\nif [ -e /proc/$$/fd/2 ]; then echo stderr-open; else echo stderr-closed; fi >> " +
                    record + "\n");
  UsePrintcap(dir_.Write("printcap", ""));
  // The reload program runs only for root and only when no lpd is found, so the test is skipped
  // where either condition fails.
  if (geteuid() != 0) GTEST_SKIP() << "only root starts the spooler daemon";
  if (FindProcess("lpd") != 0) GTEST_SKIP() << "an lpd is running, so the reload program is not run";
  SpoolerBackEnd* backend = Select(kBsdBackEnd);
  backend->SetOption("reload", reload.c_str());
  backend->Init();
  // The program gets the single argument "start" and runs with standard error closed.
  EXPECT_EQ(ReadFile(record), reload + " start\nstderr-closed\n");
}

}  // namespace
}  // namespace orvex
