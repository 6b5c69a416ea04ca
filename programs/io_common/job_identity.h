// The job's identity as a delivery program sends it on: what the filter
// handed over in the environment (util/job_identity.h), with the fields a
// peer cannot do without filled in. The program's own arguments are never
// read for it.
#ifndef ORVEX_PROGRAMS_IO_COMMON_JOB_IDENTITY_H_
#define ORVEX_PROGRAMS_IO_COMMON_JOB_IDENTITY_H_

#include "util/job_identity.h"

namespace orvex::io {

// user: else the effective user's login name (else its number); name: else
// "stdin", as lpr names a job read from standard input; host: else this
// host's name.
JobIdentity DeliveryJobIdentity();

}  // namespace orvex::io

#endif  // ORVEX_PROGRAMS_IO_COMMON_JOB_IDENTITY_H_
