// One job from the spooler's command line to the output: set-up, and the
// printing of one stream (banner or job).
#ifndef ORVEX_FILTER_JOB_H_
#define ORVEX_FILTER_JOB_H_

#include <cstdio>

namespace orvex {

struct PrinterEntry;

// Finds the printer, loads the configuration, reads the job's identity and
// options. Null (after a report) when the job cannot be set up.
PrinterEntry* SetupJob(char** argv);

// Raw streams are copied unchanged; others go through the PostScript stage
// between the job header and trailer. 0 on success.
int PrintStream(PrinterEntry* entry, FILE* input, FILE* output, bool raw);

// The whole job: banners, job, output; returns the exit status.
int RunFilter(int argc, char** argv);

}  // namespace orvex

#endif  // ORVEX_FILTER_JOB_H_
