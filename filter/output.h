// Where a job goes: standard output, or a pipe into one of the package's I/O
// programs (BSD lpd and LPRng printers with a `connection` attribute), and
// the copy loop that moves every stream of the job into it.
#ifndef ORVEX_FILTER_OUTPUT_H_
#define ORVEX_FILTER_OUTPUT_H_

#include <cstdio>
#include <memory>
#include <optional>

#include "util/exit_codes.h"
#include "util/status.h"
#include "util/subprocess.h"
#include "util/unique_fd.h"

namespace orvex {

struct AppContext;
struct PrinterEntry;

// The printer's `connection` when it names an I/O program that delivers
// the printer's jobs, else null.
const char* DeliveringConnection(PrinterEntry* entry);

// The job's output: a stream and, when the job is delivered by an I/O
// program, that program. The program is started with no argument but its
// path: the job's identity reaches it in the environment as
// util/job_identity.h says (exported before Open), and the printer's
// `device`, `credentials`, `timeout`, `retries` and `give-up` attributes
// reach it in the environment variables ORVEX_DEVICE, ORVEX_CREDENTIALS,
// ORVEX_TIMEOUT, ORVEX_RETRIES and ORVEX_GIVE_UP (unset when the printer
// has no such attribute), and the queue's lpd status file in
// ORVEX_STATUS_FILE.
class JobOutput {
 public:
  // Standard output, or, under BSD lpd and LPRng, a pipe into the I/O
  // program of the printer's DeliveringConnection. Fails (TryLater) when
  // the program cannot be started, after "I/O backend failed!", or its pipe
  // not made, after perror's "pipe: ..."; the failure's message is that
  // line. The spooler's own device (lp=) then gets nothing from the filter.
  static Result<JobOutput> Open(const AppContext& context, PrinterEntry* entry);

  JobOutput(JobOutput&&) = default;
  JobOutput& operator=(JobOutput&&) = default;

  // Writes into an I/O program wait for room in its pipe or for its end,
  // whichever comes first: once the program is gone they fail (EPIPE), also
  // while something it left behind still holds the pipe open.
  FILE* stream() const { return pipe_ ? pipe_.get() : stdout; }

  // Ends the output. For an I/O program, closing ends its input; it then
  // has to deliver the job, and this waits for it: kPrinted when it did;
  // kDropJob when it can never deliver it as configured (its kNever) or
  // gave up on a printer that stayed out of reach (kGaveUp); kTryAgain
  // (after "I/O backend failed!") when it did not deliver otherwise, or
  // (after "The I/O program ended without reading %d bytes of the job")
  // when it ended well but left part of the job unread. A spooler that sees
  // the filter fail keeps the job and tries again, where a filter that
  // ended before delivery would have lost it. Unless the job was written
  // `whole`, the program is ended (SIGTERM) before its input: seeing the
  // input end, it would deliver the part it had as the job, which the
  // spooler then sends again.
  FilterExit Close(bool whole);

  // The pipe into the program, as the stream's writer sees it.
  struct ProgramPipe {
    UniqueFd input;    // the write end, non-blocking
    UniqueFd witness;  // a read end that tells what the program left unread
    int exit_fd = -1;  // the program's end (Subprocess::exit_fd)
  };

 private:
  JobOutput() = default;
  // The program before its pipe: the pipe closes first, so the program,
  // waited for when it goes, sees the end of its input.
  std::optional<Subprocess> program_;
  std::unique_ptr<ProgramPipe> ends_;
  Stream pipe_;
};

// Copies `input` to its end: with splice(2) where one side is a pipe and
// the input holds nothing read ahead, in large blocks otherwise. Fails
// (TryLater) when a read or write failed: the line goes to standard error
// after the filter's pid, with the count of bytes copied, and is the
// failure's message. `copied`, when given, gets that count, also on
// failure.
Status CopyData(FILE* input, FILE* output, long long* copied = nullptr);

}  // namespace orvex

#endif  // ORVEX_FILTER_OUTPUT_H_
