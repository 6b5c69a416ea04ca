// The PostScript stage: the package's `pstops` program between a stream and
// the output. The stage reads the input's descriptor itself, so nothing may
// have been read from the input stream before it starts.
#ifndef ORVEX_FILTER_PSTOPS_STAGE_H_
#define ORVEX_FILTER_PSTOPS_STAGE_H_

#include <cstdio>
#include <optional>

#include "util/page_counts.h"
#include "util/status.h"
#include "util/subprocess.h"
#include "util/unique_fd.h"

namespace orvex {

struct AppContext;
struct PrinterEntry;

// What to copy from for one stream: the stage's output, or the input itself
// when the printer's queue option `dis-p2p` switches the stage off.
//
// The stage tells what it printed on a pipe of its own, given to it as
// descriptor 3 and named by its last argument, in the line of
// util/page_counts.h; the job's bytes never pass there.
class PstopsStage {
 public:
  // The stage started on `input`. It is given the queue, the job's user and
  // name, the copy count, the job's option text and the descriptor for its
  // counts as its arguments. Fails (Never) when the stage could not start,
  // after "Error trying to call pstops", which is the failure's message.
  static Result<PstopsStage> Open(const AppContext& context, PrinterEntry* entry, FILE* input);

  // Whether the stage's arguments can be handed to a program at all (each
  // below the kernel's per-argument bound, all with the environment below
  // ARG_MAX). When they cannot, reports "The job's options are too long
  // for the PostScript stage (%zu bytes)" and fails (Never) with that line:
  // a job checked before anything is written fails whole instead of after
  // its header.
  static Status CheckArguments(const AppContext& context, PrinterEntry* entry);

  // Whether the stage will take the job's copy count and page options,
  // checked with the stage's own code (config/page_options.h). When it
  // would refuse one, says so in one line that names the option and its
  // value, "Job refused: %s", to the error reporter (the system log) and on
  // standard error (the printer's log under lpd), and fails (Never) with
  // that line: such a job can never print, so it fails before its first
  // byte goes out.
  static Status CheckOptions(PrinterEntry* entry);

  PstopsStage(PstopsStage&&) = default;
  PstopsStage& operator=(PstopsStage&&) = default;

  FILE* stream() const { return output_ ? output_.get() : input_; }

  // After its output was copied: whether the stage ended well, having read
  // its input to the end. A stage that could not run or failed has produced
  // nothing trustworthy, and an empty copy must not count as a printed job;
  // nor may the first part of a stream that a stage left early. Fails
  // (Never) after reporting "Error trying to call pstops", or "The
  // PostScript stage ended before the end of its input", with that line.
  // Ok when the stage is switched off.
  Status Finish();

  // After Finish: what the stage said it printed, nullopt when it could
  // not count the document's pages, is switched off, or said nothing.
  const std::optional<PageCounts>& counts() const { return counts_; }

 private:
  explicit PstopsStage(FILE* input) : input_(input) {}
  FILE* input_;
  // The stage before its output: the output closes first, so a stage that
  // is waited for is never blocked writing into a pipe nobody reads.
  std::optional<Subprocess> stage_;
  Stream output_;
  // The read end of the stage's counts pipe.
  UniqueFd countsPipe_;
  std::optional<PageCounts> counts_;
};

}  // namespace orvex

#endif  // ORVEX_FILTER_PSTOPS_STAGE_H_
