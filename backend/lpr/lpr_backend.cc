#include "backend/lpr/lpr_backend.h"

#include <unistd.h>

#include <string>

#include "backend/lpr/lpq_parser.h"
#include "backend/lpr/lpr_state.h"
#include "backend/lpr/printcap.h"
#include "backend/lpr/queue_match.h"
#include "backend/lpr/spooler_command.h"
#include "util/exec.h"
#include "util/report.h"

namespace orvex {
namespace {

constexpr const char* kSystemPrintcap = "/etc/printcap";

void SetDefault(LprSetting setting, const char* value) {
  auto& slot = CurrentLprState().settings[setting];
  if (!slot) slot = value;
}

// A record handed out by this backend is always an LprQueue.
LprQueue* AsLprQueue(QueueRecord* queue) { return static_cast<LprQueue*>(queue); }

}  // namespace

void LprSetOption(const char* name, const char* value) {
  LprSetting setting = FindLprSetting(name);
  if (setting == kSettingCount) return;
  auto& slot = CurrentLprState().settings[setting];
  // An option without a value leaves the setting to its default.
  if (!value) {
    slot.reset();
    return;
  }
  slot = value;
  if (setting == kSettingPrintcap && access(value, F_OK) != 0) {
    Report("The specified printcap file does not exist!\n");
  }
}

int LprInit() {
  SetDefault(kSettingPrintcap, kSystemPrintcap);
  SetDefault(kSettingServer, LocalHostName());
  SetDefault(kSettingLpc, "/usr/sbin/lpc");
  SetDefault(kSettingLpr, "/usr/bin/lpr");
  SetDefault(kSettingLprm, "/usr/bin/lprm");
  SetDefault(kSettingLpq, "/usr/bin/lpq");
  SetDefault(kSettingSpoolDir, "/var/spool/lpd");
  SetDefault(kSettingLpUser, "lp");
  SetDefault(kSettingLpGroup, "lp");

  LprState& state = CurrentLprState();
  const std::string printcap = LprSettingValue(kSettingPrintcap);
  if (printcap != kSystemPrintcap) {
    ReadPrintcap(state.printcaps, printcap, PrintcapListChoice::kSecondary, AddPrintcapName);
  }
  ReadPrintcap(state.printcaps, kSystemPrintcap, PrintcapListChoice::kPrimary, AddPrintcapName);

  const char* reload = LprSettingValue(kSettingReload);
  if (geteuid() == 0 && reload && FindProcess("lpd") == 0) {
    ExecProgram(reload, 1, 0, 0, -1, 0, "start", nullptr);
  }
  RefreshQueueStatus();
  return 1;
}

int LprFinalize() {
  ReleaseLprState();
  return 1;
}

void RefreshQueueStatus() {
  const BackEnd* backend = CurrentBackEnd();
  const char* lpq = LprSettingValue(kSettingLpq);
  if (!backend || !lpq) return;
  if (backend->id == kLprngBackEnd) {
    ParseLpqOutput(RunSpoolerCommand(nullptr, lpq, {"-a"}), nullptr);
  } else if (backend->id == kBsdBackEnd) {
    for (const auto& queue : CurrentLprState().queues) {
      ParseLpqOutput(RunSpoolerCommand(queue.get(), lpq, {}), queue.get());
    }
  }
}

QueueRecord* LprFindQueue(const char* name) { return FindLprQueue(name); }

int LprCompareQueueName(QueueRecord* queue, const char* name) {
  return CompareLprQueueName(AsLprQueue(queue), name);
}

const char* LprGetQueueName(QueueRecord* queue) { return LprQueueName(AsLprQueue(queue)); }

int LprQueueCount() { return CurrentLprState().queueCount; }

const BackEnd kLprngDescriptor = {kLprngBackEnd, "LPRng", LprInit, LprFinalize, {}, LprSetOption, {},
                                  LprFindQueue, LprCompareQueueName, {}, LprGetQueueName, {}};
const BackEnd kBsdDescriptor = {kBsdBackEnd, "BSD LPR", LprInit, LprFinalize, {}, LprSetOption, {},
                                LprFindQueue, LprCompareQueueName, {}, LprGetQueueName, {}};

}  // namespace orvex
