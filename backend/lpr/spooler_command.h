// Running a spooler program (lpq) of a queue and keeping its output, as a
// stream for the listing parser; the run itself is util/bounded_command.h's.
#ifndef ORVEX_BACKEND_LPR_SPOOLER_COMMAND_H_
#define ORVEX_BACKEND_LPR_SPOOLER_COMMAND_H_

#include <cstdio>
#include <initializer_list>
#include <memory>

#include "backend/lpr/lpr_queue.h"
#include "util/unique_fd.h"

namespace orvex {


// How long a spooler command may take, its output included: a hanging
// lpq must not hang every job.
inline constexpr int kSpoolerCommandSeconds = 30;

// Runs `program` with "-P<primary name>" when `queue` is given, then
// `arguments`; at most ten entries in all before the terminating null, any
// further arguments are left out. Standard input is /dev/null (the filter's
// own is the job); standard error is inherited. The program runs in a
// process group of its own.
// Returns a stream that reads the program's output from its beginning, or
// null when the pipe cannot be made (perror "pipe"), the program does not
// start, it ends with a non-zero exit status, or it (or anything it
// started that still holds its output) is not done within `seconds`: the
// whole group is then killed and the reason reported.
Stream RunSpoolerCommand(const LprQueue* queue, const char* program,
                         std::initializer_list<const char*> arguments,
                         int seconds = kSpoolerCommandSeconds);

}  // namespace orvex

#endif  // ORVEX_BACKEND_LPR_SPOOLER_COMMAND_H_
