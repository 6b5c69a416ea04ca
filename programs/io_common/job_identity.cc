/*
 * Takes the identity from the environment and fills only empty fields; the numeric uid is the last
 * resort when no login name is found.
 */
#include "programs/io_common/job_identity.h"

#include <unistd.h>

#include <string>

#include "util/helpers.h"
#include "util/system.h"

namespace orvex::io {

JobIdentity DeliveryJobIdentity() {
  JobIdentity job = JobIdentityFromEnvironment();
  if (job.user.empty()) job.user = CurrentUserName();
  if (job.user.empty()) job.user = std::to_string(geteuid());
  if (job.name.empty()) job.name = "stdin";
  if (job.host.empty()) job.host = LocalHostName();
  return job;
}

}  // namespace orvex::io
