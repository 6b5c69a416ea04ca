/*
 * Stands between the backend interface and a second backend that comes out of a shared library.
 * NewModuleState opens the library, calls its entry function for a descriptor, selects a backend
 * from that and keeps library and backend in one ModuleState. The remaining operations reach that
 * backend through Inner and hand arguments and results through.
 */
#include "backend/cups_module.h"

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "util/loaded_module.h"
#include "util/report.h"

namespace orvex {
namespace {

// NewModuleState's cast spells out this function type by hand, so a changed declaration of the
// entry stops the build here instead of being called through the wrong type.
static_assert(std::is_same_v<decltype(&orvex_backend_descriptor), const BackEnd* (*)()>);

// The module, and the backend selected from its descriptor. The backend goes
// first: its state and records are the module's code and data.
struct ModuleState : BackEndState {
  ModuleState(LoadedModule loaded, std::unique_ptr<SpoolerBackEnd> selected)
      : module(std::move(loaded)), backend(std::move(selected)) {}
  // Members are destroyed in reverse order of declaration, so the module must stay declared above
  // the backend to outlive it.
  LoadedModule module;
  std::unique_ptr<SpoolerBackEnd> backend;
};

SpoolerBackEnd& Inner(BackEndState& state) { return *static_cast<ModuleState&>(state).backend; }

std::unique_ptr<BackEndState> NewModuleState(const BackEnd& descriptor, const SystemPaths& paths) {
  const std::string path = paths.backendModules + "/" + kCupsModuleFile;
  LoadedModule module = LoadedModule::Open(path);
  const BackEnd* (*entry)() = nullptr;
  if (module) entry = reinterpret_cast<const BackEnd* (*)()>(module.Symbol(kBackEndEntryName));
  const BackEnd* inner = entry ? entry() : nullptr;
  // A library that did not open, an absent symbol and an entry that returns null all end here, and
  // no state is made.
  if (!inner) {
    Report("Could not load the CUPS backend: %s\n", module.error().c_str());
    return nullptr;
  }
  if (inner->id != descriptor.id) {
    Report("Could not load the CUPS backend: %s is not a CUPS backend module\n", path.c_str());
    return nullptr;
  }
  const BackEnd* const registry[] = {inner, nullptr};
  std::unique_ptr<SpoolerBackEnd> backend = SpoolerBackEnd::Select(inner->id, paths, registry);
  return std::make_unique<ModuleState>(std::move(module), std::move(backend));
}

int Init(BackEndState& state) { return Inner(state).Init(); }

int Finalize(BackEndState& state) { return Inner(state).Release(); }

void SetOption(BackEndState& state, const char* name, const char* value) {
  Inner(state).SetOption(name, value);
}

QueueRecord* FindQueue(BackEndState& state, const char* name) { return Inner(state).FindQueue(name); }

int CompareQueueName(BackEndState& state, QueueRecord* queue, const char* name) {
  return Inner(state).CompareQueueName(queue, name);
}

const char* GetQueueName(BackEndState& state, QueueRecord* queue) { return Inner(state).GetQueueName(queue); }

}  // namespace

const BackEnd kCupsModuleDescriptor = {
    .id = kCupsBackEnd,
    .name = "CUPS v1.1",
    .NewState = NewModuleState,
    .Init = Init,
    .Finalize = Finalize,
    .SetOption = SetOption,
    .FindQueue = FindQueue,
    .CompareQueueName = CompareQueueName,
    .GetQueueName = GetQueueName,
};

}  // namespace orvex
