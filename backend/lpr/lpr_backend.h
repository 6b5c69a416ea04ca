// The operations behind the "LPRng" (kLprngDescriptor) and "BSD LPR"
// (kBsdDescriptor) descriptors. Both descriptors hold the same functions;
// each makes a state that knows which of the two spoolers it serves.
//
// Init reads the configured printcap file (when it is not the system's
// printcap) and then the system's printcap, starts the spooler daemon
// through the "reload" program when root finds no lpd, and refreshes the
// queue states from lpq. It always succeeds: a printcap that cannot be read
// only means fewer queues. A caller can tell that no queue was learned at
// all because FindQueue then answers null for every name (queueCount is 0).
#ifndef ORVEX_BACKEND_LPR_LPR_BACKEND_H_
#define ORVEX_BACKEND_LPR_LPR_BACKEND_H_

#include "backend/backend.h"
#include "backend/lpr/lpr_state.h"

namespace orvex {

int LprInit(BackEndState& state);
int LprFinalize(BackEndState& state);
void LprSetOption(BackEndState& state, const char* name, const char* value);
QueueRecord* LprFindQueue(BackEndState& state, const char* name);
int LprCompareQueueName(BackEndState& state, QueueRecord* queue, const char* name);
const char* LprGetQueueName(BackEndState& state, QueueRecord* queue);

// Runs lpq: once with "-a" under LPRng, once per queue under BSD LPR.
void RefreshQueueStatus(LprState& state);

}  // namespace orvex

#endif  // ORVEX_BACKEND_LPR_LPR_BACKEND_H_
