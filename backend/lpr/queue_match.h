// Which LprQueue answers to a queue name.
//
// Queue names compare without regard to ASCII case. Under LPRng a name may
// also carry "@host" when
// the host is this machine, on either side: "lp@localhost" finds the queue
// lp, and a queue named "lp@localhost" answers to "lp". BSD LPR takes names
// as they are.
#ifndef ORVEX_BACKEND_LPR_QUEUE_MATCH_H_
#define ORVEX_BACKEND_LPR_QUEUE_MATCH_H_

#include "backend/lpr/lpr_queue.h"
#include "backend/lpr/lpr_state.h"

namespace orvex {

// True for "localhost", "127.0.0.1", this machine's node name and the node
// name's part before its first ".", compared without regard to case.
bool IsLocalHost(const char* host);

// 0 when `queue` answers to `name`, 1 when it does not.
int CompareLprQueueName(LprFlavour flavour, const LprQueue* queue, const char* name);

// The first queue of the backend's list (newest first) that answers to
// `name`; null when none does.
LprQueue* FindLprQueue(const LprState& state, const char* name);

// The queue's primary name; "" for a null queue or one without names.
const char* LprQueueName(const LprQueue* queue);

}  // namespace orvex

#endif  // ORVEX_BACKEND_LPR_QUEUE_MATCH_H_
