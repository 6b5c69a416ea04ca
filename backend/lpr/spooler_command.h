// Running a spooler program (lpq) and keeping its output.
//
// The program's whole standard output is read while it runs, so a listing
// larger than a pipe holds never stalls it, and the program is then waited
// for, so its exit status is known.
#ifndef ORVEX_BACKEND_LPR_SPOOLER_COMMAND_H_
#define ORVEX_BACKEND_LPR_SPOOLER_COMMAND_H_

#include <cstdio>
#include <initializer_list>
#include <memory>

#include "backend/lpr/lpr_queue.h"
#include "util/unique_fd.h"

namespace orvex {


// Runs `program` with "-P<primary name>" when `queue` is given, then
// `arguments`; at most ten entries in all before the terminating null, any
// further arguments are left out. Standard input and error are inherited.
// Returns a stream that reads the program's output from its beginning, or
// null when the pipe cannot be made (perror "pipe"), the program does not
// start, or it ends with a non-zero exit status.
Stream RunSpoolerCommand(const LprQueue* queue, const char* program,
                               std::initializer_list<const char*> arguments);

}  // namespace orvex

#endif  // ORVEX_BACKEND_LPR_SPOOLER_COMMAND_H_
