// What a refused IPP request means for the job: a client error (the request
// or the job itself is wrong, the credentials are missing or refused) will
// be refused again, so the job can never print as it is; a server error
// (busy, not accepting jobs, out of memory) may pass.
#ifndef ORVEX_PROGRAMS_IPPPRINT_IPP_FAILURE_H_
#define ORVEX_PROGRAMS_IPPPRINT_IPP_FAILURE_H_

#include <cups/ipp.h>

#include <string>

#include "programs/io_common/outcome.h"

namespace orvex::ipp {

// `status` is the status code as the printer sent it, any number and not
// only one that ipp_status_t names; `what` is the request's purpose ("the
// job"); `detail` the server's status message, when it gave one.
Status RequestFailure(int status, const std::string& printer, const std::string& what, const std::string& detail);

}  // namespace orvex::ipp

#endif  // ORVEX_PROGRAMS_IPPPRINT_IPP_FAILURE_H_
