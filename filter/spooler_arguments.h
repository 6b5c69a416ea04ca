// The spooler's argument list, read once, by the spooler's own convention.
//
// Two conventions meet here:
//   - BSD lpd starts an input filter as
//       -w132 -l66 -i0 [-c] -n USER -j JOBNAME -h HOST [ACCOUNTING-FILE]
//     after the arguments of the queue's own if= script (-PQUEUE, maybe
//     -ZOPTIONS): -n, -j and -h take the next argument as their value;
//   - LPRng, and opp-cups for CUPS, give each value in the same argument as
//     its letter (-nalice, -Jreport, -j42, -Hhost, -Zmedia=A4), with an
//     accounting file as the last argument when the queue has one.
// A value is a value whatever it begins with: a job named "-Pother" or
// "-nroot" names a job, never a queue or a user. Letters that the filter
// does not use are skipped with their value. Nothing after the filter reads
// the argument list again; the identity travels as util/job_identity.h says.
#ifndef ORVEX_FILTER_SPOOLER_ARGUMENTS_H_
#define ORVEX_FILTER_SPOOLER_ARGUMENTS_H_

#include <optional>
#include <string>
#include <vector>

#include "util/job_identity.h"

namespace orvex {

enum class ArgumentConvention {
  kBsdLpd,       // -n, -j (the job name), -h take the next argument
  kOneArgument,  // LPRng and opp-cups: -nUSER, -JNAME, -jID, -HHOST
};

struct SpoolerArguments {
  // The last -P; the queue's if= script names its queue this way under
  // BSD lpd, LPRng names it in every filter call.
  std::optional<std::string> printer;
  // User, host, job name and id; the queue is left to the caller, which
  // also weighs PRINTER and PRINTCAP_ENTRY.
  JobIdentity job;
  // Every -Z value, in the order given.
  std::vector<std::string> optionStrings;
  // BSD lpd: the last -i, which the package's print command uses to name
  // the job-options file ("0", lpd's default indent, names none).
  std::optional<std::string> optionsFileId;
  // The last argument, when it is not an option: the spooler's accounting
  // file.
  std::optional<std::string> accountingFile;
};

SpoolerArguments ParseSpoolerArguments(ArgumentConvention convention, const char* const* argv);

// The queue the job is for, as the spooler names it: PRINTER, else the
// arguments' -P, else the first field of PRINTCAP_ENTRY.
std::optional<std::string> QueueFromSpooler(const SpoolerArguments& arguments);

}  // namespace orvex

#endif  // ORVEX_FILTER_SPOOLER_ARGUMENTS_H_
