#include "backend/lpr/lpr_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/lpr/lpr_state.h"
#include "backend/lpr/queue_match.h"
#include "tests/backend/lpr/lpr_test_env.h"
#include "tests/support/report_capture.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/temp_dir.h"
#include "util/exec.h"

namespace orvex {
namespace {

using test::ReadFile;
using test::ReportCapture;
using test::TempDir;

constexpr char kMissingMessage[] = "The specified printcap file does not exist!\n";

class LprBackendTest : public ::testing::Test {
 protected:
  void TearDown() override { ReleaseBackEnd(); }

  // The primary names of the queues, newest first.
  static std::vector<std::string> QueueNames() {
    std::vector<std::string> names;
    for (const auto& queue : CurrentLprState().queues) names.push_back(LprQueueName(queue.get()));
    return names;
  }

  TempDir dir_;
};

TEST_F(LprBackendTest, DescriptorsShareTheOperations) {
  EXPECT_EQ(kLprngDescriptor.id, 2);
  EXPECT_STREQ(kLprngDescriptor.name, "LPRng");
  EXPECT_EQ(kBsdDescriptor.id, 3);
  EXPECT_STREQ(kBsdDescriptor.name, "BSD LPR");
  for (const BackEnd* backend : {&kLprngDescriptor, &kBsdDescriptor}) {
    EXPECT_EQ(backend->Init, &LprInit);
    EXPECT_EQ(backend->Finalize, &LprFinalize);
    EXPECT_EQ(backend->SetOption, &LprSetOption);
    EXPECT_EQ(backend->FindQueue, &LprFindQueue);
    EXPECT_EQ(backend->CompareQueueName, &LprCompareQueueName);
    EXPECT_EQ(backend->GetQueueName, &LprGetQueueName);
  }
  EXPECT_EQ(SelectBackEnd(2), &kLprngDescriptor);
  EXPECT_EQ(SelectBackEnd(3), &kBsdDescriptor);
}

TEST_F(LprBackendTest, SetOptionStoresTheTwelveSettings) {
  const BackEnd* backend = SelectBackEnd(kBsdBackEnd);
  ReportCapture reports;
  for (int i = 0; i < kSettingCount; ++i) {
    backend->SetOption(kLprSettingKeys[i], (std::string(kLprSettingKeys[i]) + "=set").c_str());
  }
  for (int i = 0; i < kSettingCount; ++i) {
    EXPECT_STREQ(LprSettingValue(static_cast<LprSetting>(i)), (std::string(kLprSettingKeys[i]) + "=set").c_str());
  }
  // The last value given wins; other names, in any case, are ignored.
  backend->SetOption("lpq", "/opt/lpq");
  backend->SetOption("LPQ", "/wrong");
  backend->SetOption("debug", "1");
  EXPECT_STREQ(LprSettingValue(kSettingLpq), "/opt/lpq");
  // Only the printcap setting looks at the file system.
  ASSERT_EQ(reports.messages().size(), 1u);
  EXPECT_EQ(reports.messages()[0], kMissingMessage);
}

TEST_F(LprBackendTest, PrintcapThatDoesNotExistIsReportedAndKept) {
  const BackEnd* backend = SelectBackEnd(kLprngBackEnd);
  ReportCapture reports;
  backend->SetOption("printcap", dir_.Path("missing").c_str());
  EXPECT_EQ(reports.messages(), std::vector<std::string>{kMissingMessage});
  EXPECT_EQ(LprSettingValue(kSettingPrintcap), dir_.Path("missing"));
  backend->SetOption("printcap", dir_.Write("printcap", "").c_str());
  EXPECT_EQ(reports.messages().size(), 1u);
}

TEST_F(LprBackendTest, OptionWithoutValueLeavesTheDefault) {
  const BackEnd* backend = SelectBackEnd(kBsdBackEnd);
  ReportCapture reports;
  backend->SetOption("lpq", "/opt/lpq");
  backend->SetOption("lpq", nullptr);
  backend->SetOption("printcap", nullptr);
  EXPECT_EQ(LprSettingValue(kSettingLpq), nullptr);
  EXPECT_TRUE(reports.messages().empty());
}

TEST_F(LprBackendTest, InitFillsTheDefaults) {
  if (!testing::RunsWithPrintcap(dir_.Write("printcap", ""))) return;
  const BackEnd* backend = SelectBackEnd(kBsdBackEnd);
  backend->SetOption("lpc", "/opt/lpc");
  EXPECT_EQ(backend->Init(), 1);
  EXPECT_STREQ(LprSettingValue(kSettingPrintcap), "/etc/printcap");
  EXPECT_STREQ(LprSettingValue(kSettingServer), LocalHostName());
  EXPECT_STREQ(LprSettingValue(kSettingLpc), "/opt/lpc");
  EXPECT_STREQ(LprSettingValue(kSettingLpr), "/usr/bin/lpr");
  EXPECT_STREQ(LprSettingValue(kSettingLprm), "/usr/bin/lprm");
  EXPECT_STREQ(LprSettingValue(kSettingLpq), "/usr/bin/lpq");
  EXPECT_STREQ(LprSettingValue(kSettingSpoolDir), "/var/spool/lpd");
  EXPECT_STREQ(LprSettingValue(kSettingLpUser), "lp");
  EXPECT_STREQ(LprSettingValue(kSettingLpGroup), "lp");
  EXPECT_EQ(LprSettingValue(kSettingReload), nullptr);
  EXPECT_EQ(LprSettingValue(kSettingPrintconf), nullptr);
  EXPECT_EQ(LprSettingValue(kSettingPrintconfDb), nullptr);
  // Finalize forgets them all, and the queues.
  EXPECT_EQ(ReleaseBackEnd(), 1);
  for (int i = 0; i < kSettingCount; ++i) EXPECT_EQ(LprSettingValue(static_cast<LprSetting>(i)), nullptr);
}

TEST_F(LprBackendTest, ConfiguredPrintcapIsReadBeforeTheSystemOne) {
  std::string custom = dir_.Write("custom", "lp|mine:sd=/custom:\n");
  if (!testing::RunsWithPrintcap(dir_.Write("printcap", "lp:sd=/system:\nsys:sh:\n"))) return;
  const BackEnd* backend = SelectBackEnd(kLprngBackEnd);
  backend->SetOption("printcap", custom.c_str());
  backend->SetOption("lpq", "/bin/true");
  EXPECT_EQ(backend->Init(), 1);
  EXPECT_EQ(QueueNames(), (std::vector<std::string>{"sys", "lp"}));
  LprQueue* lp = static_cast<LprQueue*>(backend->FindQueue("MINE"));
  ASSERT_NE(lp, nullptr);
  EXPECT_EQ(lp->fields[0].value, "/custom");
  const PrintcapLists& printcaps = CurrentLprState().printcaps;
  ASSERT_EQ(printcaps.secondary.size(), 1u);
  EXPECT_EQ(printcaps.secondary[0]->path, custom);
  ASSERT_EQ(printcaps.primary.size(), 1u);
  EXPECT_EQ(printcaps.primary[0]->path, "/etc/printcap");
  EXPECT_EQ(lp->file, printcaps.secondary[0].get());
}

TEST_F(LprBackendTest, WithoutPrintcapOptionOnlyTheSystemFileIsRead) {
  if (!testing::RunsWithPrintcap(dir_.Write("printcap", "sys|alias:sh:\n"))) return;
  for (const char* setting : {static_cast<const char*>(nullptr), "/etc/printcap"}) {
    const BackEnd* backend = SelectBackEnd(kLprngBackEnd);
    if (setting) backend->SetOption("printcap", setting);
    backend->SetOption("lpq", "/bin/true");
    backend->Init();
    EXPECT_TRUE(CurrentLprState().printcaps.secondary.empty());
    EXPECT_EQ(CurrentLprState().printcaps.primary.size(), 1u);
    EXPECT_EQ(QueueNames(), std::vector<std::string>{"sys"});
  }
}

TEST_F(LprBackendTest, MissingPrintcapLeavesTheSystemQueues) {
  if (!testing::RunsWithPrintcap(dir_.Write("printcap", "sys:sh:\n"))) return;
  const BackEnd* backend = SelectBackEnd(kBsdBackEnd);
  ReportCapture reports;
  backend->SetOption("printcap", dir_.Path("missing").c_str());
  backend->SetOption("lpq", "/bin/true");
  test::StderrCapture captured;
  EXPECT_EQ(backend->Init(), 1);
  EXPECT_EQ(captured.Finish(), "fopen(printcap): No such file or directory\n");
  EXPECT_EQ(reports.messages(), std::vector<std::string>{kMissingMessage});
  EXPECT_EQ(QueueNames(), std::vector<std::string>{"sys"});
}

TEST_F(LprBackendTest, NoQueueAtAllStillInitialises) {
  if (!testing::RunsWithPrintcap(dir_.Write("printcap", "# no printers here\n"))) return;
  const BackEnd* backend = SelectBackEnd(kLprngBackEnd);
  ReportCapture reports;
  backend->SetOption("printcap", dir_.Path("unreadable").c_str());
  backend->SetOption("lpq", "/bin/true");
  test::StderrCapture captured;
  EXPECT_EQ(backend->Init(), 1);
  captured.Finish();
  // This is how a caller tells that the spooler gave no queue at all.
  EXPECT_EQ(LprQueueCount(), 0);
  for (const char* name : {"lp", "sys", "", "lp@localhost"}) EXPECT_EQ(backend->FindQueue(name), nullptr);
}

TEST_F(LprBackendTest, LprngRefreshRunsLpqOnceForAllQueues) {
  std::string calls = dir_.Path("calls");
  std::string lpq = dir_.WriteScript(
      "lpq", "echo \"$*\" >> " + calls + "\ncat " + testing::LpqData("lprng/lp-stopped-active-held.txt") + "\n");
  if (!testing::RunsWithPrintcap(testing::LpqData("lprng/printcap.txt"))) return;
  const BackEnd* backend = SelectBackEnd(kLprngBackEnd);
  backend->SetOption("lpq", lpq.c_str());
  backend->Init();
  EXPECT_EQ(ReadFile(calls), "-a\n");
  LprQueue* lp = static_cast<LprQueue*>(backend->FindQueue("lp@localhost"));
  ASSERT_NE(lp, nullptr);
  EXPECT_EQ(lp->state, kQueuePrinting);
  EXPECT_EQ(lp->jobCount, 5);
  EXPECT_EQ(static_cast<LprQueue*>(backend->FindQueue("laser"))->state, kQueueIdle);
}

TEST_F(LprBackendTest, BsdRefreshRunsLpqForEveryQueue) {
  std::string calls = dir_.Path("calls");
  std::string lpq = dir_.WriteScript("lpq",
                                     "echo \"$*\" >> " + calls + "\n"
                                     "case \"$1\" in -Plp) cat " + testing::LpqData("bsd/lp-stopped-active.txt") +
                                         ";; *) echo 'no entries';; esac\n");
  if (!testing::RunsWithPrintcap(testing::LpqData("bsd/printcap.txt"))) return;
  const BackEnd* backend = SelectBackEnd(kBsdBackEnd);
  backend->SetOption("lpq", lpq.c_str());
  backend->Init();
  // Newest queue first, remote queues included.
  EXPECT_EQ(ReadFile(calls), "-Pfwd\n-Plaser\n-Plp\n");
  LprQueue* lp = static_cast<LprQueue*>(backend->FindQueue("lp0"));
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
  const std::vector<Case> cases = {
      {"missing", dir_.Path("no-such-lpq")},
      {"failing", dir_.WriteScript("failing", "echo 'Printing stopped'\nexit 1\n")},
      {"garbage", dir_.WriteScript("garbage", "head -c 100000 /dev/urandom\n")},
  };
  if (!testing::RunsWithPrintcap(testing::LpqData("bsd/printcap.txt"))) return;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int id : {kLprngBackEnd, kBsdBackEnd}) {
      const BackEnd* backend = SelectBackEnd(id);
      backend->SetOption("lpq", c.lpq.c_str());
      test::StderrCapture captured;
      EXPECT_EQ(backend->Init(), 1);
      captured.Finish();
      ASSERT_EQ(LprQueueCount(), 3);
      if (c.name != std::string("garbage")) {
        for (const auto& queue : CurrentLprState().queues) {
          EXPECT_EQ(queue->state, kQueueIdle);
          EXPECT_EQ(queue->statusText, "Idle");
        }
      }
    }
  }
}

TEST_F(LprBackendTest, ReloadStartsTheDaemonWhenRootFindsNoLpd) {
  std::string record = dir_.Path("reload.out");
  std::string reload = dir_.WriteScript(
      "reload", "echo \"$0 $*\" > " + record +
                    "\nif [ -e /proc/$$/fd/2 ]; then echo stderr-open; else echo stderr-closed; fi >> " +
                    record + "\n");
  if (!testing::RunsWithPrintcap(dir_.Write("printcap", ""))) return;
  if (FindProcess("lpd") != 0) GTEST_SKIP() << "an lpd is running, so the reload program is not run";
  const BackEnd* backend = SelectBackEnd(kBsdBackEnd);
  backend->SetOption("reload", reload.c_str());
  backend->Init();
  EXPECT_EQ(ReadFile(record), reload + " start\nstderr-closed\n");
}

}  // namespace
}  // namespace orvex
