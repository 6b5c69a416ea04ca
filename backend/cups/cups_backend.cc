/*
 * Implements the CUPS operations and gathers them in one descriptor, each working on the CupsState
 * passed in as a BackEndState. Options are stored first; CupsInit then fills the gaps, tries to
 * start the server and loads queues, then jobs. Once that has run, a changed address or port
 * repeats the start and the loading. The cast to CupsState is unchecked, so the operations need a
 * state made by NewCupsState.
 */
#include "backend/cups/cups_backend.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "backend/cups/cups_transport.h"
#include "util/helpers.h"
#include "util/report.h"

namespace orvex {
namespace {

constexpr int kDefaultPort = 631;

// Keeps null apart from empty: null leaves the setting unset, so CupsInit can still give it a
// default, while "" counts as a value.
std::optional<std::string> CopyOf(const char* value) {
  if (!value) return std::nullopt;
  return std::string(value);
}

CupsState& AsCupsState(BackEndState& state) { return static_cast<CupsState&>(state); }

std::unique_ptr<BackEndState> NewCupsState(const BackEnd&, const SystemPaths&) {
  return std::make_unique<CupsState>();
}

// A failed start is only reported; callers go on to load, and that result decides.
void StartServer(CupsSettings& settings) {
  if (StartCupsServer(settings) != 0) Report("Starting cups server failed!\n");
}

// Queues must be loaded before jobs, because each job is attached to a queue found in the new
// list. Record pointers obtained before this call dangle after it.
void ReloadServer(CupsState& state) {
  FreeCupsQueues(state.queues);
  StartServer(state.server.settings);
  LoadCupsQueues(state);
  LoadCupsJobs(state);
}

}  // namespace

int CupsInit(BackEndState& backend_state) {
  CupsState& state = AsCupsState(backend_state);
  if (state.queues.count) FreeCupsQueues(state.queues);

  CupsSettings& settings = state.server.settings;
  if (!settings.user) settings.user = CurrentUserName();
  if (!settings.address) settings.address = "localhost";
  // Port 0 means unset, so an option text without a leading number, which strtol turns into 0,
  // also ends up as 631 here.
  if (!settings.port) settings.port = kDefaultPort;
  if (!settings.initScript) settings.initScript = DefaultInitScript();
  if (!settings.lpCommand) settings.lpCommand = "/usr/bin/lp";

  StartServer(settings);
  int result = LoadCupsQueues(state);
  // Copied now because LoadCupsJobs makes its own exchange, which overwrites server.failure.
  const std::string why = state.server.failure;
  LoadCupsJobs(state);
  // Set even when the queues could not be loaded, so a later change of address or port tries
  // again.
  state.initialised = true;
  // Without queues the filter cannot start; its own message does not say
  // why, so this line, the last before it, does.
  if (!result) {
    Report("No queues from the CUPS server at %s:%d: %s", settings.address->c_str(), settings.port,
           why.c_str());
  }
  return result;
}

int CupsFinalize(BackEndState& backend_state) {
  CupsState& state = AsCupsState(backend_state);
  FreeCupsQueues(state.queues);
  CupsSettings& settings = state.server.settings;
  settings.user.reset();
  settings.password.reset();
  settings.address.reset();
  settings.initScript.reset();
  settings.lpCommand.reset();
  settings.port = 0;
  state.initialised = false;
  return 1;
}

void CupsSetOption(BackEndState& backend_state, const char* name, const char* value) {
  CupsState& state = AsCupsState(backend_state);
  CupsSettings& settings = state.server.settings;
  bool server_changed = false;
  if (std::strcmp(name, "user") == 0) {
    // An empty user counts as unset and lets CupsInit take the current user's name.
    settings.user = value && *value ? CopyOf(value) : std::nullopt;
  } else if (std::strcmp(name, "password") == 0) {
    settings.password = CopyOf(value);
  } else if (std::strcmp(name, "address") == 0) {
    std::string address = value ? value : "localhost";
    // The first address is not a change, as there was none to replace.
    server_changed = settings.address && *settings.address != address;
    settings.address = std::move(address);
  } else if (std::strcmp(name, "port") == 0) {
    int port = value ? static_cast<int>(std::strtol(value, nullptr, 10)) : 0;
    server_changed = port != settings.port;
    settings.port = port;
  } else if (std::strcmp(name, "autorestart") == 0) {
    settings.autoRestart = value && std::strcmp(value, "yes") == 0;
  } else if (std::strcmp(name, "restart") == 0) {
    settings.initScript = CopyOf(value);
  } else if (std::strcmp(name, "lpr") == 0) {
    settings.lpCommand = CopyOf(value);
  }
  // Setting port 8631 before CupsInit differs from the initial 0 and counts as a change, but
  // nothing is loaded until CupsInit has run.
  if (server_changed && state.initialised) ReloadServer(state);
}

QueueRecord* CupsFindQueue(BackEndState& state, const char* name) {
  return FindCupsQueue(AsCupsState(state).queues, name);
}

// Case counts here, unlike in CupsFindQueue: "laser" finds a queue named "Laser" but compares
// unequal to it. The record must not be null.
int CupsCompareQueueName(BackEndState&, QueueRecord* queue, const char* name) {
  return std::strcmp(static_cast<CupsQueue*>(queue)->name.c_str(), name);
}

// The pointer is into the record's own string and lasts only as long as the record.
const char* CupsGetQueueName(BackEndState&, QueueRecord* queue) {
  return queue ? static_cast<CupsQueue*>(queue)->name.c_str() : "";
}

const BackEnd kCupsDescriptor = {
    .id = kCupsBackEnd,
    .name = "CUPS v1.1",
    .NewState = NewCupsState,
    .Init = CupsInit,
    .Finalize = CupsFinalize,
    .SetOption = CupsSetOption,
    .FindQueue = CupsFindQueue,
    .CompareQueueName = CupsCompareQueueName,
    .GetQueueName = CupsGetQueueName,
};

}  // namespace orvex
