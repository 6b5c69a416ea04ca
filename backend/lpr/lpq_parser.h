// Reading lpq listings into queue states, status texts and jobs.
//
// The listing's form depends on the spooler: LPRng lists every
// queue under "Printer:" headings (lpq -a), BSD lpd one queue per run. The
// parser believes the listing line by line and never reports: a line that
// does not fit is skipped.
#ifndef ORVEX_BACKEND_LPR_LPQ_PARSER_H_
#define ORVEX_BACKEND_LPR_LPQ_PARSER_H_

#include "backend/lpr/lpr_queue.h"
#include "backend/lpr/lpr_state.h"
#include "backend/lpr/spooler_command.h"

namespace orvex {

// Reads `stream` (nothing when null) up to its end or its first empty line
// and closes it. A given queue loses its jobs first and is the queue the
// lines describe until an LPRng "Printer:" line names another one (looked
// up in `state`; none found means the lines are ignored until the
// next heading). Lines hold at most 299 characters; the rest of a longer
// line is read as the next line.
void ParseLpqOutput(const LprState& state, Stream stream, LprQueue* queue);

}  // namespace orvex

#endif  // ORVEX_BACKEND_LPR_LPQ_PARSER_H_
