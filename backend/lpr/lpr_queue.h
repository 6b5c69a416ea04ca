// LprQueue: the LPRng and BSD LPR backends' record of one printcap queue.
//
// A queue is created for a printcap entry (see printcap.h) and owned by the
// backend's queue list (lpr_state.h) until Finalize. Its names and fields
// keep file order; its jobs are those of the last lpq listing, newest first.
// `device` points into the value of the queue's last "lp" field, so fields
// live in a container whose elements never move.
#ifndef ORVEX_BACKEND_LPR_LPR_QUEUE_H_
#define ORVEX_BACKEND_LPR_LPR_QUEUE_H_

#include <deque>
#include <forward_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/backend.h"

namespace orvex {

struct PrintcapFile;

// One capability of a printcap entry. A capability written without "=" or
// "#" has no value.
struct PrintcapField {
  std::string key;
  std::optional<std::string> value;
  bool numeric = false;  // written with "#" rather than "="
};

enum LprJobState { kJobQueued = 0, kJobProcessing = 2, kJobHeld = 3 };

// One job of an lpq listing.
struct LprJob {
  int id = 0;
  std::string file;
  std::string owner;
  int size = 0;
  int state = kJobQueued;
};

enum LprQueueState { kQueueIdle = 1, kQueuePrinting = 2, kQueueStopped = 3, kQueueDisabled = 4 };

struct LprQueue : QueueRecord {
  // The first name is the primary one; the others are aliases.
  std::vector<std::string> names;
  // Null when the entry has no "lp" value.
  const char* device = nullptr;
  std::deque<PrintcapField> fields;
  std::forward_list<LprJob> jobs;
  int jobCount = 0;
  // The queue hands its jobs to another host or program.
  bool remote = false;
  int state = kQueueIdle;
  std::string statusText;
  PrintcapFile* file = nullptr;

  int nameCount() const { return static_cast<int>(names.size()); }

  // Appends a field; a field with a value goes through the capability
  // rules that fill `device` and `remote`.
  void AddField(std::string key, std::optional<std::string> value, bool numeric);

  void ClearJobs();

  // The value of the entry's first field `key` that has one, as lpd reads
  // a printcap entry; null when there is none.
  const std::string* Capability(std::string_view key) const;
};

// The status file that BSD lpd keeps for the printcap queue `record`, and
// that lpq shows for the job being printed: the entry's `st` ("status" when
// it has none), relative to its spool directory `sd` or, for an entry
// without one, to the working directory (lpd starts its filters in the
// queue's spool directory). Nullopt when `record` is no printcap queue or
// the working directory cannot be learned.
std::optional<std::string> LprStatusFile(const QueueRecord* record);

// Sets the queue's state from its status text: "Printing" or "and
// printing" give printing, "stopped" stopped, "disabled" or "turned off"
// disabled (searched in that order, case-sensitive); otherwise idle, except
// that a disabled queue stays disabled. A null queue is left alone.
void StateFromStatus(LprQueue* queue);

}  // namespace orvex

#endif  // ORVEX_BACKEND_LPR_LPR_QUEUE_H_
