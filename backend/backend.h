// The spooler backend interface.
//
// Everything that depends on the spooler system goes through one constant
// descriptor per system. A descriptor has an id, a display name and fifty
// operation slots in a fixed order; the filter calls six of them (named
// members below). The other slots belong to queue and job management, which
// this program does not do: they stay null, and their place is kept so the
// slot order is the same for every tool that shares the table.
//
// Lifecycle: SelectBackEnd, SetOption for every global option, Init,
// FindQueue per configured printer, CompareQueueName / GetQueueName during
// the job, ReleaseBackEnd (Finalize) at exit. The backend owns every
// QueueRecord it hands out; they stay valid until Finalize.
#ifndef ORVEX_BACKEND_BACKEND_H_
#define ORVEX_BACKEND_BACKEND_H_

#include "util/option_list.h"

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

enum BackEndId { kNoBackEnd = 0, kCupsBackEnd = 1, kLprngBackEnd = 2, kBsdBackEnd = 3 };

using UnusedSlot = void (*)();

struct BackEnd {
  int id;
  const char* name;
  int (*Init)();                                         // slot 0
  int (*Finalize)();                                     // slot 1
  UnusedSlot slots2to6[5];                               // capabilities, reloads
  void (*SetOption)(const char* name, const char* value);  // slot 7
  UnusedSlot slots8to11[4];                              // settings, queue walk
  QueueRecord* (*FindQueue)(const char* name);           // slot 12
  int (*CompareQueueName)(QueueRecord* queue, const char* name);  // slot 13
  UnusedSlot slots14to22[9];                             // defaults, queue facts
  const char* (*GetQueueName)(QueueRecord* queue);       // slot 23
  UnusedSlot slots24to49[26];                            // jobs and queue admin
};

static_assert(sizeof(BackEnd) == sizeof(int) * 2 + sizeof(void*) * 51,
              "a BackEnd is an id, a name and exactly fifty operation slots");

// The descriptors, defined by each backend.
extern const BackEnd kCupsDescriptor;
extern const BackEnd kLprngDescriptor;
extern const BackEnd kBsdDescriptor;

// Finalises the current backend, if any, then makes the registry's first
// descriptor with `id` current. Null (and no current backend) when none has
// that id.
const BackEnd* SelectBackEnd(int id);

// Finalises the current backend and clears it; Finalize's result, or 0 when
// no backend was current.
int ReleaseBackEnd();

// The current backend, or null.
const BackEnd* CurrentBackEnd();

// The null-terminated registry SelectBackEnd searches: CUPS, LPRng, BSD LPR.
// Tests may put their own in place; null restores the built-in one.
void SetBackEndRegistry(const BackEnd* const* registry);

}  // namespace orvex

#endif  // ORVEX_BACKEND_BACKEND_H_
