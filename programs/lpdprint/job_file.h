// The job as a file of known size. An LPD server must be told a file's
// length before its bytes, but the filter's pipe has no length: a piped job
// is first copied into an unnamed temporary file (under $TMPDIR, else /tmp)
// that vanishes with the process. A job that already is a regular file is
// used in place.
#ifndef ORVEX_PROGRAMS_LPDPRINT_JOB_FILE_H_
#define ORVEX_PROGRAMS_LPDPRINT_JOB_FILE_H_

#include <sys/types.h>

#include <cstdint>

#include "programs/io_common/outcome.h"
#include "util/unique_fd.h"

namespace orvex::lpd {

struct JobFile {
  UniqueFd owned;  // the temporary copy, when one was made
  int fd = -1;         // where to read the job
  off_t offset = 0;    // where the job starts in it
  uint64_t size = 0;
};

// Reads all of `input` when it is not a regular file.
Result<JobFile> JobFileFrom(int input);

}  // namespace orvex::lpd

#endif  // ORVEX_PROGRAMS_LPDPRINT_JOB_FILE_H_
