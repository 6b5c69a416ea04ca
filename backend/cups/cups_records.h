// The CUPS backend's records of the server's queues and their jobs.
//
// Records are made only from server replies, and only from attributes whose
// name and value tag both match what each field takes. The backend owns
// every record from its loader until Finalize; others hold plain pointers.
#ifndef ORVEX_BACKEND_CUPS_CUPS_RECORDS_H_
#define ORVEX_BACKEND_CUPS_CUPS_RECORDS_H_

#include <cstdint>
#include <forward_list>
#include <memory>
#include <optional>
#include <string>

#include "backend/backend.h"

namespace orvex {

// One job, from a Get-Jobs reply.
struct CupsJob {
  int id = 0;
  int created = 0;  // time-at-creation as the server reports it
  int state = 0;    // IPP job state
  std::optional<std::string> name;
  std::optional<std::string> owner;
  // job-k-octets times 1024; wide enough for the largest value a server
  // can report.
  std::int64_t size = 0;
};

// One printer or class of the server, from a CUPS-Get-Printers reply.
struct CupsQueue : QueueRecord {
  std::string name;     // never empty in a kept record
  int state = 0;        // IPP printer state; 0 when absent
  int type = 0;         // the server's printer type bits
  int accepting = 1;    // 1 when the server did not say
  std::optional<std::string> stateMessage;
  std::optional<std::string> info;
  std::optional<std::string> location;
  std::optional<std::string> uri;
  std::optional<std::string> deviceUri;
  int jobCount = 0;
  std::forward_list<CupsJob> jobs;  // newest attached first
};

// The server's queues, in the reverse order of the reply.
struct CupsQueueList {
  std::forward_list<std::unique_ptr<CupsQueue>> queues;
  int count = 0;
};

}  // namespace orvex

#endif  // ORVEX_BACKEND_CUPS_CUPS_RECORDS_H_
