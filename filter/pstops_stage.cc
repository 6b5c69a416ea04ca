/*
 * Runs the pstops program as a child that filters the input stream, and checks beforehand that it
 * can take the job. CheckArguments and CheckOptions need no running stage. Open starts the child
 * on the input's own descriptor, the caller copies from stream(), and Finish then waits for the
 * child, collects its counts and checks that the input was used up. With dis-p2p set, these steps
 * succeed without a child.
 */
#include "filter/pstops_stage.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "config/context.h"
#include "config/document.h"
#include "config/page_options.h"
#include "util/report.h"

namespace orvex {
namespace {

// Linux refuses any single argument of 32 pages or more (MAX_ARG_STRLEN).
constexpr size_t kMaxArgumentBytes = 32 * 4096;
// Where the stage finds its counts pipe.
constexpr int kCountsDescriptor = 3;

// CheckArguments measures the same list that Open passes on, so a change here reaches both.
// Missing option text becomes an empty string, which keeps the descriptor in its place.
std::vector<std::string> StageArguments(const AppContext& context, PrinterEntry* entry) {
  const char* copies = QueueOption(entry, "num-copies");
  return {
      PackagePath(context, "filters/pstops"),
      PrinterQueue(entry),
      ShownOrNone(context.job.user),
      ShownOrNone(context.job.name),
      copies ? copies : "1",
      context.jobOptionText ? *context.jobOptionText : "",
      std::to_string(kCountsDescriptor),
  };
}

// The stage's line on its counts pipe, once it has ended; nullopt for no
// line or one that is not the stage's.
std::optional<PageCounts> ReadCounts(int fd) {
  char buffer[256];
  size_t used = 0;
  // One read may return only part of the line, so this goes on until the pipe ends or 256 bytes
  // are in.
  while (used < sizeof buffer) {
    const ssize_t n = read(fd, buffer + used, sizeof buffer - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<size_t>(n);
  }
  std::optional<PageCounts> counts;
  if (!ParseStageCountsLine(std::string_view(buffer, used), &counts)) return std::nullopt;
  return counts;
}

// Whether `fd` is at its end. The stage and the filter share the input's
// file description, so what the stage left unread is still there: a stage
// that ended well but early has written only part of the stream.
bool AtEnd(int fd) {
  // The probe consumes a byte when one is left, so the input is no longer whole afterwards. A read
  // error counts as not at the end.
  if (fd < 0) return true;
  char byte;
  ssize_t n;
  do {
    n = read(fd, &byte, 1);
  } while (n < 0 && errno == EINTR);
  return n == 0;
}

}  // namespace

Status PstopsStage::CheckArguments(const AppContext& context, PrinterEntry* entry) {
  if (QueueOption(entry, "dis-p2p")) return Status::Ok();
  size_t total = 0;
  bool each_fits = true;
  for (const std::string& arg : StageArguments(context, entry)) {
    // Each string costs its bytes, a terminating zero and a pointer: "1" takes 1 + 1 + 8 = 10
    // bytes with 64-bit pointers.
    total += arg.size() + 1 + sizeof(char*);
    each_fits = each_fits && arg.size() < kMaxArgumentBytes;
  }
  for (char** variable = environ; *variable; ++variable) {
    total += std::strlen(*variable) + 1 + sizeof(char*);
  }
  const long limit = sysconf(_SC_ARG_MAX);
  // When sysconf gives no limit (-1), only the per-argument bound decides.
  if (each_fits && (limit <= 0 || total < static_cast<size_t>(limit))) return Status::Ok();
  return ReportFailure(StatusCode::kNever, "The job's options are too long for the PostScript stage (%zu bytes)",
                       context.jobOptionText ? context.jobOptionText->size() : size_t{0});
}

Status PstopsStage::CheckOptions(PrinterEntry* entry) {
  if (QueueOption(entry, "dis-p2p")) return Status::Ok();
  const Status refusal = CheckStageOptions([entry](const char* name) { return QueueOption(entry, name); });
  if (refusal.ok()) return Status::Ok();
  const std::string& line = refusal.message();
  Status refused = ReportFailure(StatusCode::kNever, "Job refused: %s", line.c_str());
  // Skipped when the reporter is already ReportToStderr, which would put the refusal there twice.
  if (CurrentReporter() != ReportToStderr) std::fprintf(stderr, "opp-filter: job refused: %s\n", line.c_str());
  return refused;
}

Result<PstopsStage> PstopsStage::Open(const AppContext& context, PrinterEntry* entry, FILE* input) {
  PstopsStage stage(input);
  if (QueueOption(entry, "dis-p2p")) return stage;

  const std::vector<std::string> args = StageArguments(context, entry);
  const std::string& path = args.front();
  int counts[2];
  if (pipe2(counts, O_CLOEXEC) != 0) return ReportFailure(StatusCode::kTryLater, "Error trying to call pstops");
  stage.countsPipe_ = UniqueFd(counts[0]);
  ChildStdio stdio;
  stdio.in = ChildStream::Share(fileno(input));
  stdio.out = ChildStream::Pipe();
  // The write end is moved, not copied: one left open in the filter would keep ReadCounts from
  // seeing the pipe's end.
  stdio.extra.push_back({kCountsDescriptor, UniqueFd(counts[1])});
  stage.stage_ = Subprocess::Start(path, args, std::move(stdio));
  if (!stage.stage_) return ReportFailure(StatusCode::kNever, "Error trying to call pstops");
  stage.output_ = StreamFromFd(stage.stage_->TakePipe(1), "rb");
  if (!stage.output_) return Status::Never(Translate("Error trying to call pstops"));
  return stage;
}

Status PstopsStage::Finish() {
  if (!stage_) return Status::Ok();
  output_.reset();
  const ExitStatus ended = stage_->Wait();
  // Read before the exit status is judged, so counts() can hold a value even when Finish fails.
  counts_ = ReadCounts(countsPipe_.get());
  if (!ended.ok()) return ReportFailure(StatusCode::kNever, "Error trying to call pstops");
  if (!AtEnd(fileno(input_))) {
    return ReportFailure(StatusCode::kNever, "The PostScript stage ended before the end of its input");
  }
  return Status::Ok();
}

}  // namespace orvex
