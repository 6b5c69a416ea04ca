// Unnamed temporary files for a job's bytes (a stage's pages kept for
// reverse order, a job kept to learn its length).
//
// The file is made in TMPDIR (else /tmp) with O_TMPFILE: it has no name that
// another user could open, link or swap, and it vanishes with its last
// descriptor, also when the process is killed. On a file system without
// unnamed files it gets a private name (mode 0600, made exclusively) that
// is removed at once.
#ifndef ORVEX_UTIL_TEMP_FILE_H_
#define ORVEX_UTIL_TEMP_FILE_H_

#include <string>
#include <string_view>

#include "util/unique_fd.h"

namespace orvex {

// TMPDIR when set and not empty, else "/tmp".
std::string TempDirectory();

// An open, empty, unnamed file for reading and writing; invalid (errno
// set) when none can be made. `tag` begins the fallback's short-lived name.
UniqueFd MakeUnnamedTempFile(std::string_view tag);

}  // namespace orvex

#endif  // ORVEX_UTIL_TEMP_FILE_H_
