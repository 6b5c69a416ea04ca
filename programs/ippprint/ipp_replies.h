// What ippprint reads from a printer's replies, apart from the connection
// they came over: the formats it takes, the id of a job it took, and the
// state of that job. Each takes a decoded reply, which the caller keeps.
#ifndef ORVEX_PROGRAMS_IPPPRINT_IPP_REPLIES_H_
#define ORVEX_PROGRAMS_IPPPRINT_IPP_REPLIES_H_

#include <cups/ipp.h>

#include <string>
#include <vector>

#include "programs/io_common/outcome.h"

namespace orvex::ipp {

// From a Get-Printer-Attributes reply: document-format-supported (empty
// when the printer lists none); fails when printer-is-accepting-jobs is
// false. `printer` names the printer in the failure.
Result<std::vector<std::string>> AcceptedFormats(ipp_t* reply, const std::string& printer);

// From a Print-Job reply: the job-id.
Result<int> PrintJobId(ipp_t* reply, const std::string& printer);

// From a Get-Job-Attributes reply: job-state, 0 when it has none or one
// that IPP does not define; and what the printer says of the job, as
// ": message (reason, reason)", empty when it says nothing.
ipp_jstate_t JobState(ipp_t* reply);
std::string JobDetail(ipp_t* reply);

}  // namespace orvex::ipp

#endif  // ORVEX_PROGRAMS_IPPPRINT_IPP_REPLIES_H_
