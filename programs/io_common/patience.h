// How long an I/O program waits for a printer, and how often it tries to
// reach one that refuses or does not answer.
//
// The printer element's `timeout` and `retries` attributes reach the
// program as ORVEX_TIMEOUT (seconds, 1-3600, default 60) and ORVEX_RETRIES
// (0-10, default 3). All attempts to connect, with the pauses between them,
// end within `timeout`; once connected, every single wait for the printer
// (to take more data, to answer) is bounded by `timeout` as well.
#ifndef ORVEX_PROGRAMS_IO_COMMON_PATIENCE_H_
#define ORVEX_PROGRAMS_IO_COMMON_PATIENCE_H_

#include <chrono>

#include "programs/io_common/outcome.h"

namespace orvex::io {

struct Patience {
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
  int retries = 3;
};

// From the environment; a value that is not a whole number in range is a
// configuration error (kNever).
Expected<Patience> PatienceFromEnvironment();

}  // namespace orvex::io

#endif  // ORVEX_PROGRAMS_IO_COMMON_PATIENCE_H_
