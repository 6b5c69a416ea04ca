// How long an I/O program waits for a printer, and how it tells the queue
// that a job waits for one that cannot be reached.
//
// The printer element's attributes reach the program in the environment:
//   `timeout`  ORVEX_TIMEOUT (seconds, 1-3600, default 60): one try to reach
//              the printer, and once connected every single wait for it (to
//              take more data, to answer), ends after this long;
//   `retries`  ORVEX_RETRIES (0-10, default 3): how many failed tries are
//              said only in the log before the queue's status says why the
//              job waits (a printer busy with another host's job refuses
//              for a moment, which is no outage);
//   `give-up`  ORVEX_GIVE_UP (seconds, 1-2592000, unset by default): the
//              time after which a printer that still cannot be reached
//              costs the job; unset, the program tries until the job is
//              delivered or removed.
// ORVEX_STATUS_FILE names the spooler's status file of the queue (the
// filter sets it under BSD lpd; see queue_status.h).
#ifndef ORVEX_PROGRAMS_IO_COMMON_PATIENCE_H_
#define ORVEX_PROGRAMS_IO_COMMON_PATIENCE_H_

#include <chrono>
#include <optional>
#include <string>

#include "programs/io_common/outcome.h"

namespace orvex::io {

struct Patience {
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
  int retries = 3;
  std::optional<std::chrono::seconds> give_up;
  std::string status_file;  // empty: the queue's status is not written
};

// From the environment; a value that is not a whole number in range is a
// configuration error (kNever).
Result<Patience> PatienceFromEnvironment();

}  // namespace orvex::io

#endif  // ORVEX_PROGRAMS_IO_COMMON_PATIENCE_H_
