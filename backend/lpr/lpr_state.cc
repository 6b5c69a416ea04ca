/*
 * Turns configuration keys into setting slots and printcap names into queues. A new queue enters
 * the owning list, the name set, the count and its file's lines together. Releasing empties all of
 * these again.
 */
#include "backend/lpr/lpr_state.h"

#include "util/report.h"

namespace orvex {

// One key too few still compiles: the last slot is then null, and FindLprSetting would compare
// against it.
const std::array<const char*, kSettingCount> kLprSettingKeys = {
    "printcap", "server",    "lpc",          "lpr",      "lprm",   "lpq",
    "reload",   "printconf", "printconf-db", "spooldir", "lpuser", "lpgroup",
};

LprSetting FindLprSetting(std::string_view key) {
  for (int i = 0; i < kSettingCount; ++i) {
    if (key == kLprSettingKeys[i]) return static_cast<LprSetting>(i);
  }
  return kSettingCount;
}

const char* LprSettingValue(const LprState& state, LprSetting setting) {
  const auto& value = state.settings[setting];
  return value ? value->c_str() : nullptr;
}

LprQueue* AddPrintcapName(LprState& state, LprQueue* current, const std::string& name,
                          PrintcapFile* file) {
  if (current) {
    current->names.push_back(name);
    return current;
  }
  // The insert both tests and claims the name. Only first names are entered, so a later name may
  // equal another queue's primary one.
  if (!state.primaryNames.insert(name).second) return nullptr;
  auto queue = std::make_unique<LprQueue>();
  queue->names.push_back(name);
  queue->statusText = Translate("Idle");
  StateFromStatus(queue.get());
  queue->file = file;
  LprQueue* created = queue.get();
  state.queues.push_front(std::move(queue));
  ++state.queueCount;
  file->lines.push_back(PrintcapLine{kPrintcapEntry, {}, created});
  ++file->entryCount;
  return created;
}

void ReleaseLprState(LprState& state) {
  for (auto& setting : state.settings) setting.reset();
  // The printcap files only point at queues; dropping them first leaves no
  // line pointing at a freed queue even for a moment.
  state.printcaps.primary.clear();
  state.printcaps.secondary.clear();
  state.queues.clear();
  // Names left here would make a later reading refuse them.
  state.primaryNames.clear();
  state.queueCount = 0;
}

}  // namespace orvex
