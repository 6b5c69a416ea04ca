// The operations behind the "LPRng" (kLprngDescriptor) and "BSD LPR"
// (kBsdDescriptor) descriptors. Both descriptors hold the same functions;
// where the spoolers differ the code asks CurrentBackEnd() for its id.
//
// Init reads the configured printcap file (when it is not "/etc/printcap")
// and then "/etc/printcap", starts the spooler daemon through the "reload"
// program when root finds no lpd, and refreshes the queue states from lpq.
// It always succeeds: a printcap that cannot be read only means fewer
// queues. A caller can tell that no queue was learned at all because
// FindQueue then answers null for every name (LprQueueCount() is 0).
#ifndef ORVEX_BACKEND_LPR_LPR_BACKEND_H_
#define ORVEX_BACKEND_LPR_LPR_BACKEND_H_

#include "backend/backend.h"

namespace orvex {

int LprInit();
int LprFinalize();
void LprSetOption(const char* name, const char* value);
QueueRecord* LprFindQueue(const char* name);
int LprCompareQueueName(QueueRecord* queue, const char* name);
const char* LprGetQueueName(QueueRecord* queue);

// Runs lpq: once with "-a" under LPRng, once per queue under BSD LPR.
void RefreshQueueStatus();

// The number of queues Init learned.
int LprQueueCount();

}  // namespace orvex

#endif  // ORVEX_BACKEND_LPR_LPR_BACKEND_H_
