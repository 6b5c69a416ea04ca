#include "backend/lpr/lpr_queue.h"

#include <utility>

namespace orvex {

void LprQueue::AddField(std::string key, std::optional<std::string> value, bool numeric) {
  PrintcapField& field = fields.emplace_back(PrintcapField{std::move(key), std::move(value), numeric});
  if (!field.value) return;
  const std::string& text = *field.value;
  if (field.key == "lp") {
    device = text.c_str();
    if (text.starts_with('|') || text.find('@') != std::string::npos || text == "/dev/null") {
      remote = true;
    }
  } else if (field.key == "rm") {
    remote = true;
  }
}

void LprQueue::ClearJobs() {
  jobs.clear();
  jobCount = 0;
}

void StateFromStatus(LprQueue* queue) {
  if (!queue) return;
  const std::string& status = queue->statusText;
  auto has = [&status](const char* word) { return status.find(word) != std::string::npos; };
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
