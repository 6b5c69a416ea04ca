// The CUPS backend: the "CUPS v1.1" descriptor's operations on a CupsState.
//
// Settings arrive through CupsSetOption before CupsInit. A change of server
// (address or port) after one was set reloads the queue list at once.
// CupsInit fills the unset settings with their defaults, makes sure a server
// runs and loads its queues and jobs. The records stay valid until
// CupsFinalize.
#ifndef ORVEX_BACKEND_CUPS_CUPS_BACKEND_H_
#define ORVEX_BACKEND_CUPS_CUPS_BACKEND_H_

#include "backend/backend.h"
#include "backend/cups/cups_loader.h"

namespace orvex {

// 1 when the server's printer list was fetched, 0 otherwise, after one
// report that says why: "No queues from the CUPS server at %s:%d: %s".
int CupsInit(BackEndState& state);
// Frees every record and setting; always 1.
int CupsFinalize(BackEndState& state);
void CupsSetOption(BackEndState& state, const char* name, const char* value);
// The queue named `name` without regard to case, or null.
QueueRecord* CupsFindQueue(BackEndState& state, const char* name);
// strcmp of the queue's printer name and `name`.
int CupsCompareQueueName(BackEndState& state, QueueRecord* queue, const char* name);
// The printer name; "" for a null record.
const char* CupsGetQueueName(BackEndState& state, QueueRecord* queue);

}  // namespace orvex

#endif  // ORVEX_BACKEND_CUPS_CUPS_BACKEND_H_
