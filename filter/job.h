// One job from the spooler's command line to the printer: the road that
// every job takes, in order, in RunFilter.
//
//   0. standard streams   a closed 0, 1 or 2 is opened on /dev/null; from
//                         here on SIGTERM ends the job's programs, then the
//                         filter
//   1. LoadJobContext     configuration, backend, printers and their PPDs;
//                         a context that does not load ends the job here
//   2. SetupJob           the job's printer, identity and options
//   3. JobDocument::Open  the job's format from its first bytes; a PDF
//                         converted; a document that cannot print refused
//                         before anything is written (not for raw queues)
//      JobOutput::Open    standard output, or the printer's I/O program
//   4. PrintStream        leading banner, the job, trailing banner: each
//                         through the PostScript stage between the PJL
//                         header and trailer, or copied raw
//   5. JobOutput::Close   waits for the I/O program's delivery (or ends the
//                         program, when the job failed before its end)
//      WriteAccounting    one record of the run (filter/accounting.h)
//   6. CloseContext       writes back a changed configuration, also when
//                         the job could not be set up
#ifndef ORVEX_FILTER_JOB_H_
#define ORVEX_FILTER_JOB_H_

#include <cstdio>
#include <memory>
#include <optional>

#include "config/context.h"
#include "util/page_counts.h"
#include "util/paths.h"

namespace orvex {

struct PrinterEntry;

// The context for the job of `argv` (AppContext::LoadSystem, reporting to
// the system log): when the spooler's arguments name the queue before the
// configuration says which convention they follow, only that queue's
// printers get their PPD model at start-up. `backends`: the registry that
// start-up selects the configured spooler from.
Result<std::unique_ptr<AppContext>> LoadJobContext(char** argv, const SystemPaths& paths = SystemPaths(),
                                                   const BackEnd* const* backends = BuiltInBackEnds());

// In a loaded context: finds the printer and reads the job's identity and
// options. Fails (Never) when the job names no printer, one the
// configuration does not have, or one that CUPS cannot deliver to, with the
// line it reported; the context is closed all the same, and writes back what
// start-up changed.
Result<PrinterEntry*> SetupJob(AppContext& context, char** argv);

// How far one stream got: whether any of its own bytes (the stage's
// output, or the raw input) went to the output, and whether copying into
// the output failed, as opposed to the stream itself (its stage).
struct StreamProgress {
  bool copied = false;
  bool copyFailed = false;
  // The bytes copied, and what the stage said it printed (nullopt: raw,
  // or pages it could not count).
  long long bytes = 0;
  std::optional<PageCounts> counts{};
};

// Raw streams are copied unchanged; others go through the PostScript stage
// between the job header and trailer. Fails as the copy (CopyData) or the
// stage (PstopsStage) failed, or (TryLater, after "PrintStream / write: ..."
// on standard error) when the header or trailer could not be written.
Status PrintStream(const AppContext& context, PrinterEntry* entry, FILE* input, FILE* output, bool raw,
                   StreamProgress* progress = nullptr);

// The whole job, with the system's fixed paths taken from `paths`; returns
// the exit status.
int RunFilter(int argc, char** argv, const SystemPaths& paths = SystemPaths());

}  // namespace orvex

#endif  // ORVEX_FILTER_JOB_H_
