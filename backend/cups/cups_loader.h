// Loading the CUPS server's queues and jobs into the backend's queue list.
//
// One queue list per process. Each loader opens its own connection and
// holds its own lock for its whole run; every path out closes the
// connection and frees the reply. Failures are reported through the
// context's reporter and leave the list (or the jobs) empty.
#ifndef ORVEX_BACKEND_CUPS_CUPS_LOADER_H_
#define ORVEX_BACKEND_CUPS_CUPS_LOADER_H_

#include "backend/cups/cups_records.h"

namespace orvex {

CupsQueueList& CupsQueues();

// Replaces the queue list with the server's printers (CUPS-Get-Printers).
// 1 when the list was read, also when it is empty; 0 on failure.
int LoadCupsQueues();

// Replaces every queue's jobs with those the server lists (Get-Jobs).
void LoadCupsJobs();

void FreeCupsJobs(CupsQueue* queue);
// Frees every record of the queue list and empties it.
void FreeCupsQueues();

// The first queue whose name equals `name` without regard to ASCII case.
CupsQueue* FindCupsQueue(const char* name);

}  // namespace orvex

#endif  // ORVEX_BACKEND_CUPS_CUPS_LOADER_H_
