// Replacing a file whole: the new bytes are written to a fresh file beside
// it (made with mkstemp, so no planted link or other writer's file is
// used), flushed to disk, and renamed over the old one. A reader sees the
// old file or the new, never part of one, and a failed write leaves the old
// file as it was.
#ifndef ORVEX_UTIL_ATOMIC_FILE_H_
#define ORVEX_UTIL_ATOMIC_FILE_H_

#include <sys/types.h>

#include <string>
#include <string_view>

#include "util/status.h"

namespace orvex {

// Replaces the file at `path` with `bytes`. The new file keeps the owner and
// permissions of a regular file it replaces (only its owner's bits when the
// owner cannot be kept, so that the old group gains nothing); without one it
// gets `new_mode`. Fails TryLater with the reason.
Status ReplaceFile(const std::string& path, std::string_view bytes, mode_t new_mode);

}  // namespace orvex

#endif  // ORVEX_UTIL_ATOMIC_FILE_H_
