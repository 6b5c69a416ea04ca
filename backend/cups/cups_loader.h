// Loading the CUPS server's queues and jobs into the backend's queue list.
//
// Each loader opens its own connection; every path out closes the
// connection and frees the reply. Failures are reported through the
// context's reporter and leave the list (or the jobs) empty.
#ifndef ORVEX_BACKEND_CUPS_CUPS_LOADER_H_
#define ORVEX_BACKEND_CUPS_CUPS_LOADER_H_

#include "backend/backend.h"
#include "backend/cups/cups_records.h"
#include "backend/cups/cups_transport.h"

namespace orvex {

// The CUPS backend's state: the server and what was loaded from it.
struct CupsState : BackEndState {
  CupsServer server;
  CupsQueueList queues;
  // Init has run: a later change of server reloads at once. Before it, Init
  // is still to load, and loading then as well would ask every question
  // twice.
  bool initialised = false;
};

// Replaces the queue list with the server's printers (CUPS-Get-Printers).
// 1 when the list was read, also when it is empty; 0 on failure.
int LoadCupsQueues(CupsState& state);

// Replaces every queue's jobs with those the server lists (Get-Jobs).
void LoadCupsJobs(CupsState& state);

// The records of a CUPS-Get-Printers reply, added to `list`, and the jobs
// of a Get-Jobs reply, added to the queues of `list` their printer URIs
// name: the loaders' decoding, apart from any connection.
void AddQueuesFromReply(CupsQueueList& list, ipp_t* reply);
void AddJobsFromReply(CupsQueueList& list, ipp_t* reply);

void FreeCupsJobs(CupsQueue* queue);
// Frees every record of the queue list and empties it.
void FreeCupsQueues(CupsQueueList& list);

// The first queue whose name equals `name` without regard to ASCII case.
CupsQueue* FindCupsQueue(const CupsQueueList& list, const char* name);

}  // namespace orvex

#endif  // ORVEX_BACKEND_CUPS_CUPS_LOADER_H_
