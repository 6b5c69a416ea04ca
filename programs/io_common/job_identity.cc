#include "programs/io_common/job_identity.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace orvex::io {

JobIdentity JobIdentityFromArguments(int argc, const char* const* argv) {
  JobIdentity job;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-' || arg[1] == '\0' || !std::strchr("nJh", arg[1])) continue;
    const char* value = arg[2] ? arg + 2 : (i + 1 < argc ? argv[++i] : nullptr);
    if (!value || !*value) continue;
    switch (arg[1]) {
      case 'n': job.user = value; break;
      case 'J': job.name = value; break;
      case 'h': job.host = value; break;
    }
  }
  if (job.user.empty()) {
    const passwd* entry = getpwuid(geteuid());
    job.user = entry ? entry->pw_name : std::to_string(geteuid());
  }
  if (job.name.empty()) job.name = "stdin";
  if (job.host.empty()) {
    char host[HOST_NAME_MAX + 1] = {};
    job.host = gethostname(host, sizeof host - 1) == 0 && host[0] ? host : "localhost";
  }
  return job;
}

}  // namespace orvex::io
