// Facts about the system the program runs on: which daemons run, and the
// name of this host.
#ifndef ORVEX_UTIL_SYSTEM_H_
#define ORVEX_UTIL_SYSTEM_H_

#include <sys/types.h>

#include <string>
#include <string_view>

namespace orvex {

// The pid of a running process whose command name (as /proc/PID/stat has it,
// at most 15 characters) equals `name`; 0 when there is none.
pid_t FindProcess(std::string_view name);

// The node name of this host, or "localhost" when it cannot be learned.
std::string LocalHostName();

}  // namespace orvex

#endif  // ORVEX_UTIL_SYSTEM_H_
