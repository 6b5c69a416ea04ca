// The spooler backend interface.
//
// Everything that depends on the spooler system goes through one constant
// descriptor per system. A descriptor has an id, a display name, the
// function that makes the backend's state, and fifty operation slots in a
// fixed order; the filter calls six of them (named members below). The
// other slots belong to queue and job management, which this program does
// not do: they stay null, and their place is kept so the slot order is the
// same for every tool that shares the table. A descriptor is written with
// designated initialisers naming the operations it has, so that no
// operation can land in another's slot; every member it leaves out is null.
//
// A SpoolerBackEnd is one selected descriptor together with its state: the
// settings, the queue records and whatever else the spooler needs. It is
// owned by whoever selected it (the application context) and finalised when
// it goes. Lifecycle: Select, SetOption for every global option, Init,
// FindQueue per configured printer, CompareQueueName / GetQueueName during
// the job, Finalize. The backend owns every QueueRecord it hands out; they
// stay valid until Finalize.
#ifndef ORVEX_BACKEND_BACKEND_H_
#define ORVEX_BACKEND_BACKEND_H_

#include <memory>

#include "util/option_list.h"
#include "util/paths.h"

namespace orvex {

// A backend's record of one spooler queue. It begins with the queue option
// list (job options and saved settings that are not PPD options); the rest
// belongs to the backend (CupsQueue, LprQueue).
struct QueueRecord {
  OptionList options;

  QueueRecord() = default;
  QueueRecord(const QueueRecord&) = delete;
  QueueRecord& operator=(const QueueRecord&) = delete;
  virtual ~QueueRecord() = default;
};

// What one backend keeps between its operations; each backend derives its
// own (LprState, CupsState).
class BackEndState {
 public:
  virtual ~BackEndState() = default;
};

enum BackEndId { kNoBackEnd = 0, kCupsBackEnd = 1, kLprngBackEnd = 2, kBsdBackEnd = 3 };

using UnusedSlot = void (*)();

struct BackEnd {
  int id = kNoBackEnd;
  const char* name = nullptr;
  // A fresh, unconfigured state for this descriptor.
  std::unique_ptr<BackEndState> (*NewState)(const BackEnd& descriptor, const SystemPaths& paths) = nullptr;
  int (*Init)(BackEndState& state) = nullptr;                                         // slot 0
  int (*Finalize)(BackEndState& state) = nullptr;                                     // slot 1
  UnusedSlot slots2to6[5] = {};                                                       // capabilities, reloads
  void (*SetOption)(BackEndState& state, const char* name, const char* value) = nullptr;  // slot 7
  UnusedSlot slots8to11[4] = {};                                                      // settings, queue walk
  QueueRecord* (*FindQueue)(BackEndState& state, const char* name) = nullptr;         // slot 12
  int (*CompareQueueName)(BackEndState& state, QueueRecord* queue, const char* name) = nullptr;  // slot 13
  UnusedSlot slots14to22[9] = {};                                                     // defaults, queue facts
  const char* (*GetQueueName)(BackEndState& state, QueueRecord* queue) = nullptr;     // slot 23
  UnusedSlot slots24to49[26] = {};                                                    // jobs and queue admin
};

static_assert(sizeof(BackEnd) == sizeof(int) * 2 + sizeof(void*) * 52,
              "a BackEnd is an id, a name, its state maker and exactly fifty operation slots");

// The descriptors, defined by each backend. The CUPS one is the CUPS
// module's own (backend/cups); the registry reaches it through
// kCupsModuleDescriptor (backend/cups_module.h).
extern const BackEnd kCupsDescriptor;
extern const BackEnd kLprngDescriptor;
extern const BackEnd kBsdDescriptor;

// The null-terminated registry that selection searches: CUPS, LPRng, BSD LPR.
const BackEnd* const* BuiltInBackEnds();

// A selected descriptor and its state. A missing slot answers as a backend
// that knows nothing would: Init 0, FindQueue null, names "" and unequal.
class SpoolerBackEnd {
 public:
  // The first descriptor of `registry` with `id`, with a fresh state; null
  // when none has that id or its NewState made none (a backend module that
  // did not load, which it has reported).
  static std::unique_ptr<SpoolerBackEnd> Select(int id, const SystemPaths& paths,
                                                const BackEnd* const* registry = BuiltInBackEnds());

  SpoolerBackEnd(const SpoolerBackEnd&) = delete;
  SpoolerBackEnd& operator=(const SpoolerBackEnd&) = delete;
  // Finalizes the backend unless Release already did.
  ~SpoolerBackEnd();

  const BackEnd& descriptor() const { return *descriptor_; }
  int id() const { return descriptor_->id; }
  BackEndState& state() { return *state_; }

  void SetOption(const char* name, const char* value);
  int Init();
  QueueRecord* FindQueue(const char* name);
  int CompareQueueName(QueueRecord* queue, const char* name);
  const char* GetQueueName(QueueRecord* queue);
  // Finalizes the backend now; Finalize's result, or 0 when it has run.
  int Release();

 private:
  SpoolerBackEnd(const BackEnd* descriptor, std::unique_ptr<BackEndState> state)
      : descriptor_(descriptor), state_(std::move(state)) {}
  const BackEnd* descriptor_;
  std::unique_ptr<BackEndState> state_;
  bool released_ = false;
};

}  // namespace orvex

#endif  // ORVEX_BACKEND_BACKEND_H_
