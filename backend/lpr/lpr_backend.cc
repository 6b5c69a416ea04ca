/*
 * Serves printcap queues for LPRng and BSD lpd with one set of functions working on an LprState.
 * Options come first, through LprSetOption; LprInit then fills the slots still empty, builds the
 * queue list from the printcaps, may start the daemon, and asks lpq for states and jobs. Finding,
 * comparing and naming queues work on that list. The flavour stored in the state decides how lpq
 * is run.
 */
#include "backend/lpr/lpr_backend.h"

#include <unistd.h>

#include <string>

#include "backend/lpr/lpq_parser.h"
#include "backend/lpr/lpr_state.h"
#include "backend/lpr/printcap.h"
#include "backend/lpr/queue_match.h"
#include "backend/lpr/spooler_command.h"
#include "util/report.h"
#include "util/subprocess.h"
#include "util/system.h"

namespace orvex {
namespace {

// Fills only an empty slot, so a value given through LprSetOption wins over the default.
void SetDefault(LprState& state, LprSetting setting, const std::string& value) {
  auto& slot = state.settings[setting];
  if (!slot) slot = value;
}

// A record handed out by this backend is always an LprQueue, and its state
// always an LprState.
LprQueue* AsLprQueue(QueueRecord* queue) { return static_cast<LprQueue*>(queue); }
LprState& AsLprState(BackEndState& state) { return static_cast<LprState&>(state); }

// The flavour is a template argument so that each descriptor gets a NewState function of its own,
// with the flavour built in and the signature unchanged.
template <LprFlavour flavour>
std::unique_ptr<BackEndState> NewLprState(const BackEnd&, const SystemPaths& paths) {
  return std::make_unique<LprState>(flavour, paths.printcap);
}

// The spooler daemon's start script, run only by root when no lpd runs. Its
// output and exit status change nothing: the queue list comes from the
// printcap either way. It must not read the filter's input, the job.
void StartSpoolerDaemon(const char* reload) {
  ChildStdio stdio;
  stdio.in = ChildStream::Null();
  stdio.err = ChildStream::Closed();
  // Waiting lets the script end before LprInit goes on to run lpq. A script that cannot be started
  // is passed over.
  if (auto script = Subprocess::Start(reload, {reload, "start"}, std::move(stdio))) script->Wait();
}

}  // namespace

void LprSetOption(BackEndState& backend_state, const char* name, const char* value) {
  LprSetting setting = FindLprSetting(name);
  // kSettingCount marks a name that is no setting of this backend; such an option is dropped
  // without a report.
  if (setting == kSettingCount) return;
  auto& slot = AsLprState(backend_state).settings[setting];
  // An option without a value leaves the setting to its default.
  if (!value) {
    // The default comes from LprInit, so a slot reset after that stays empty until LprInit runs
    // again.
    slot.reset();
    return;
  }
  slot = value;
  // A missing file is only reported: the value is kept, and LprInit still tries to read it.
  if (setting == kSettingPrintcap && access(value, F_OK) != 0) {
    Report("The specified printcap file does not exist!\n");
  }
}

int LprInit(BackEndState& backend_state) {
  LprState& state = AsLprState(backend_state);
  // Must come before the path comparison below. With no printcap configured, the slot then equals
  // the system path, and that file is read once, as the primary list.
  SetDefault(state, kSettingPrintcap, state.systemPrintcap);
  SetDefault(state, kSettingServer, LocalHostName());
  SetDefault(state, kSettingLpc, "/usr/sbin/lpc");
  SetDefault(state, kSettingLpr, "/usr/bin/lpr");
  SetDefault(state, kSettingLprm, "/usr/bin/lprm");
  SetDefault(state, kSettingLpq, "/usr/bin/lpq");
  SetDefault(state, kSettingSpoolDir, "/var/spool/lpd");
  SetDefault(state, kSettingLpUser, "lp");
  SetDefault(state, kSettingLpGroup, "lp");

  auto add_name = [&state](LprQueue* current, const std::string& name, PrintcapFile* file) {
    return AddPrintcapName(state, current, name, file);
  };
  const std::string printcap = LprSettingValue(state, kSettingPrintcap);
  if (printcap != state.systemPrintcap) {
    ReadPrintcap(state.printcaps, printcap, PrintcapListChoice::kSecondary, add_name);
  }
  ReadPrintcap(state.printcaps, state.systemPrintcap, PrintcapListChoice::kPrimary, add_name);

  // This setting gets no default above, so without a configured program the daemon is never
  // started from here.
  const char* reload = LprSettingValue(state, kSettingReload);
  // The tests run from left to right: processes are searched only for root with a reload program
  // set.
  if (geteuid() == 0 && reload && FindProcess("lpd") == 0) StartSpoolerDaemon(reload);
  // Comes after both printcaps are read, because lpq listings only update queues that already
  // exist and never create one.
  RefreshQueueStatus(state);
  return 1;
}

int LprFinalize(BackEndState& state) {
  ReleaseLprState(AsLprState(state));
  return 1;
}

void RefreshQueueStatus(LprState& state) {
  const char* lpq = LprSettingValue(state, kSettingLpq);
  if (!lpq) return;
  // One LPRng listing covers all queues, so no queue is passed and lines before the first
  // "Printer:" heading are ignored. For BSD each run's lines go to the queue passed in, whose old
  // jobs are cleared first.
  if (state.flavour == LprFlavour::kLprng) {
    ParseLpqOutput(state, RunSpoolerCommand(nullptr, lpq, {"-a"}), nullptr);
  } else {
    for (const auto& queue : state.queues) {
      ParseLpqOutput(state, RunSpoolerCommand(queue.get(), lpq, {}), queue.get());
    }
  }
}

QueueRecord* LprFindQueue(BackEndState& state, const char* name) {
  return FindLprQueue(AsLprState(state), name);
}

int LprCompareQueueName(BackEndState& state, QueueRecord* queue, const char* name) {
  return CompareLprQueueName(AsLprState(state).flavour, AsLprQueue(queue), name);
}

const char* LprGetQueueName(BackEndState&, QueueRecord* queue) {
  return LprQueueName(AsLprQueue(queue));
}

namespace {

// LPRng and BSD lpd share every operation; the flavour is the state's.
template <LprFlavour flavour>
constexpr BackEnd LprDescriptor(int id, const char* name) {
  return {.id = id,
          .name = name,
          .NewState = NewLprState<flavour>,
          .Init = LprInit,
          .Finalize = LprFinalize,
          .SetOption = LprSetOption,
          .FindQueue = LprFindQueue,
          .CompareQueueName = LprCompareQueueName,
          .GetQueueName = LprGetQueueName};
}

}  // namespace

const BackEnd kLprngDescriptor = LprDescriptor<LprFlavour::kLprng>(kLprngBackEnd, "LPRng");
const BackEnd kBsdDescriptor = LprDescriptor<LprFlavour::kBsd>(kBsdBackEnd, "BSD LPR");

}  // namespace orvex
