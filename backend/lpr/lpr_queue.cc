/*
 * Keeps the record of one printcap queue and derives facts from its raw text. AddField stores each
 * capability and updates the device and remote flag from it, Capability looks values up again, and
 * LprStatusFile builds a path from them. StateFromStatus turns the status text of a listing into a
 * queue state.
 */
#include "backend/lpr/lpr_queue.h"

#include <unistd.h>

#include <climits>
#include <utility>

namespace orvex {

void LprQueue::AddField(std::string key, std::optional<std::string> value, bool numeric) {
  PrintcapField& field = fields.emplace_back(PrintcapField{std::move(key), std::move(value), numeric});
  if (!field.value) return;
  const std::string& text = *field.value;
  if (field.key == "lp") {
    // Points into the stored string, not the moved-from parameter. A later "lp" replaces the
    // device, but remote is never set back to false.
    device = text.c_str();
    if (text.starts_with('|') || text.find('@') != std::string::npos || text == "/dev/null") {
      remote = true;
    }
  } else if (field.key == "rm") {
    remote = true;
  }
}

const std::string* LprQueue::Capability(std::string_view key) const {
  for (const PrintcapField& field : fields) {
    if (field.key == key && field.value) return &*field.value;
  }
  return nullptr;
}

std::optional<std::string> LprStatusFile(const QueueRecord* record) {
  const auto* queue = dynamic_cast<const LprQueue*>(record);
  if (!queue) return std::nullopt;
  const std::string* status = queue->Capability("st");
  // An empty "st" counts as absent. With "sd" as /var/spool/lpd/a and no "st", the result is
  // /var/spool/lpd/a/status.
  std::string file = status && !status->empty() ? *status : "status";
  if (file.starts_with('/')) return file;
  // A relative "sd" is passed over, and the working directory is used instead.
  if (const std::string* spool = queue->Capability("sd"); spool && spool->starts_with('/')) {
    return *spool + "/" + file;
  }
  char here[PATH_MAX];
  if (!getcwd(here, sizeof here)) return std::nullopt;
  return std::string(here) + "/" + file;
}

void LprQueue::ClearJobs() {
  jobs.clear();
  // A forward_list does not know its size, so the count is kept by hand and must change together
  // with the list.
  jobCount = 0;
}

void StateFromStatus(LprQueue* queue) {
  if (!queue) return;
  const std::string& status = queue->statusText;
  auto has = [&status](const char* word) { return status.find(word) != std::string::npos; };
  // The first match wins: "Printing, then stopped" gives printing. Case matters, so "printing
  // disabled" falls through to disabled.
  if (has("Printing") || has("and printing")) {
    queue->state = kQueuePrinting;
  } else if (has("stopped")) {
    queue->state = kQueueStopped;
  } else if (has("disabled") || has("turned off")) {
    queue->state = kQueueDisabled;
  } else if (queue->state != kQueueDisabled) {
    queue->state = kQueueIdle;
  }
}

}  // namespace orvex
