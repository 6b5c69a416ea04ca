/*
 * Carries a job's identity between processes through the environment, with one table pairing
 * variables and members so that the exporting and the reading loop cannot disagree.
 */
#include "util/job_identity.h"

#include <cstdlib>

namespace orvex {
namespace {

struct Field {
  const char* variable;
  std::string JobIdentity::*member;
};

constexpr Field kFields[] = {
    {"ORVEX_JOB_QUEUE", &JobIdentity::queue}, {"ORVEX_JOB_USER", &JobIdentity::user},
    {"ORVEX_JOB_HOST", &JobIdentity::host},   {"ORVEX_JOB_NAME", &JobIdentity::name},
    {"ORVEX_JOB_ID", &JobIdentity::id},
};

}  // namespace

bool ExportJobIdentity(const JobIdentity& job) {
  bool ok = true;
  for (const Field& field : kFields) {
    // setenv stands before "&& ok" so that the remaining fields are still exported after one has
    // failed.
    ok = setenv(field.variable, (job.*field.member).c_str(), 1) == 0 && ok;
  }
  return ok;
}

JobIdentity JobIdentityFromEnvironment() {
  JobIdentity job;
  for (const Field& field : kFields) {
    if (const char* value = std::getenv(field.variable)) job.*field.member = value;
  }
  return job;
}

// The result may point into `field`, so it lives no longer than that string does.
const char* ShownOrNone(const std::string& field) { return field.empty() ? "(none)" : field.c_str(); }

}  // namespace orvex
