// The state of the LPRng and BSD LPR backends, shared by both descriptors:
// which of the two spoolers it serves, the settings, the queue list and the
// printcap lists.
//
// A state fills during start-up (SetOption, then Init) and is emptied by
// Finalize; between the two nothing but the status refresh changes it. The queue list owns every LprQueue and runs
// newest first, so it is in the reverse order of reading.
#ifndef ORVEX_BACKEND_LPR_LPR_STATE_H_
#define ORVEX_BACKEND_LPR_LPR_STATE_H_

#include <array>
#include <forward_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "backend/backend.h"
#include "backend/lpr/lpr_queue.h"
#include "backend/lpr/printcap.h"

namespace orvex {

enum LprSetting {
  kSettingPrintcap,
  kSettingServer,
  kSettingLpc,
  kSettingLpr,
  kSettingLprm,
  kSettingLpq,
  kSettingReload,
  kSettingPrintconf,
  kSettingPrintconfDb,
  kSettingSpoolDir,
  kSettingLpUser,
  kSettingLpGroup,
  kSettingCount
};

// The configuration key of each setting, in LprSetting order.
extern const std::array<const char*, kSettingCount> kLprSettingKeys;

// The setting whose key is exactly `key`, or kSettingCount.
LprSetting FindLprSetting(std::string_view key);

// The two spoolers differ in how queue names match and how lpq lists.
enum class LprFlavour { kLprng, kBsd };

struct LprState : BackEndState {
  LprState(LprFlavour flavour, std::string systemPrintcap)
      : flavour(flavour), systemPrintcap(std::move(systemPrintcap)) {}

  const LprFlavour flavour;
  // The spooler's own printcap, read after the configured one.
  const std::string systemPrintcap;
  std::array<std::optional<std::string>, kSettingCount> settings;
  std::forward_list<std::unique_ptr<LprQueue>> queues;
  int queueCount = 0;
  // Every queue's primary name: a printcap of many queues is read in time
  // that grows with the file, not with its square.
  std::unordered_set<std::string> primaryNames;
  PrintcapLists printcaps;
};

// The setting's text, or null while it is unset.
const char* LprSettingValue(const LprState& state, LprSetting setting);

// The printcap name handler of the backend. With a current queue, `name` is
// one more of its names. Without one, a name that is already some queue's
// primary name is refused (null); any other name creates a queue, puts it
// at the head of the queue list and records an entry line in `file`.
LprQueue* AddPrintcapName(LprState& state, LprQueue* current, const std::string& name,
                          PrintcapFile* file);

// Frees every setting, queue and printcap file.
void ReleaseLprState(LprState& state);

}  // namespace orvex

#endif  // ORVEX_BACKEND_LPR_LPR_STATE_H_
