#include "backend/lpr/lpq_parser.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "backend/backend.h"
#include "backend/lpr/queue_match.h"

namespace orvex {
namespace {

constexpr size_t kMaxLineLength = 299;
constexpr size_t kStatusPrefixLength = 9;

// The next line without its newline; false at the end of the output or at
// an empty line. A newline right after a full-length line still belongs to
// that line, so it does not read as an empty line of its own.
bool ReadListingLine(FILE* stream, std::string& line) {
  line.clear();
  int c;
  while (line.size() < kMaxLineLength && (c = std::getc(stream)) != EOF && c != '\n') {
    line += static_cast<char>(c);
  }
  if (line.size() == kMaxLineLength) {
    c = std::getc(stream);
    if (c != '\n' && c != EOF) std::ungetc(c, stream);
  }
  return !line.empty();
}

void SetStatus(LprQueue* queue, std::string text) {
  queue->statusText = std::move(text);
  StateFromStatus(queue);
}

// Turns a job line into a job of `queue`; false when the line does not fit
// the spooler's pattern or lists a finished or moved job.
bool AddJobLine(LprQueue* queue, const std::string& line, const char* first_word, bool lprng) {
  char status[20] = "";
  char owner[81];
  char file[81];
  char time[31];
  char job_class;
  int position;
  int id;
  int size;
  bool has_status = true;
  if (!lprng) {
    if (std::sscanf(line.c_str(), "%19s %80s %d %80[^0-9] %d %*s", status, owner, &id, file, &size) != 5) {
      return false;
    }
  } else if (std::isdigit(static_cast<unsigned char>(first_word[0]))) {
    has_status = false;
    if (std::sscanf(line.c_str(), "%d %80s %c %d %80s %d %30s", &position, owner, &job_class, &id, file,
                    &size, time) != 7) {
      return false;
    }
  } else if (std::sscanf(line.c_str(), "%19s %80s %c %d %80s %d %30s", status, owner, &job_class, &id,
                         file, &size, time) != 7) {
    return false;
  }

  LprJob job;
  if (has_status) {
    std::string_view word = status;
    if (word.starts_with("active") || word.starts_with("stalled")) {
      job.state = kJobProcessing;
      queue->state = kQueuePrinting;
    } else if (word == "hold") {
      job.state = kJobHeld;
    } else if (word.starts_with("moved") || word.starts_with("done") || word.starts_with("error")) {
      return false;
    }
  }
  job.id = id;
  job.owner = owner;
  job.file = file;
  job.size = size;
  queue->jobs.push_front(std::move(job));
  ++queue->jobCount;
  return true;
}

}  // namespace

void ParseLpqOutput(const LprState& state, Stream stream, LprQueue* queue) {
  if (!stream) return;
  if (queue) queue->ClearJobs();
  const bool lprng = state.flavour == LprFlavour::kLprng;
  const bool bsd = state.flavour == LprFlavour::kBsd;

  LprQueue* current = queue;
  bool in_job_list = false;
  std::string line;
  while (ReadListingLine(stream.get(), line)) {
    char word[101];
    if (std::sscanf(line.c_str(), "%100s", word) != 1) continue;
    if (current) {
      if (std::strcmp(word, "Status:") == 0 || line.find("Warning: ") != std::string::npos) {
        SetStatus(current, line.size() > kStatusPrefixLength ? line.substr(kStatusPrefixLength) : "");
      } else if (std::strcmp(word, "Rank") == 0) {
        in_job_list = true;
      } else if (!in_job_list) {
        if (bsd) SetStatus(current, line);
      } else if (!AddJobLine(current, line, word, lprng)) {
        continue;
      }
    }
    if (lprng && std::strcmp(word, "Printer:") == 0) {
      char name[101];
      current = std::sscanf(line.c_str(), "%*s %100s", name) == 1 ? FindLprQueue(state, name) : nullptr;
      if (current && line.find("disabled") != std::string::npos) current->state = kQueueDisabled;
    }
  }
}

}  // namespace orvex
