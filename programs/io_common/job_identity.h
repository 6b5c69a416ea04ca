// Whose job it is, as the filter's arguments say: the user (-n), the job's
// name (-J) and the host it came from (-h, as BSD lpd passes it). Values
// follow the option letter directly (LPRng: -nalice) or as the next
// argument (BSD lpd: -n alice); the last occurrence counts.
#ifndef ORVEX_PROGRAMS_IO_COMMON_JOB_IDENTITY_H_
#define ORVEX_PROGRAMS_IO_COMMON_JOB_IDENTITY_H_

#include <string>

namespace orvex::io {

struct JobIdentity {
  std::string user;  // else the effective user's login name
  std::string name;  // else "stdin", as lpr names a job from standard input
  std::string host;  // else this host's name
};

JobIdentity JobIdentityFromArguments(int argc, const char* const* argv);

}  // namespace orvex::io

#endif  // ORVEX_PROGRAMS_IO_COMMON_JOB_IDENTITY_H_
