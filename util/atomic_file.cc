/*
 * Writes the new contents to a temporary file, settles its owner and mode, syncs it and renames it
 * into place; a failure at any step after creation removes the temporary file.
 */
#include "util/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <cstring>

#include "util/helpers.h"
#include "util/unique_fd.h"

namespace orvex {

Status ReplaceFile(const std::string& path, std::string_view bytes, mode_t new_mode) {
  struct stat old_info;
  const bool had_old = stat(path.c_str(), &old_info) == 0 && S_ISREG(old_info.st_mode);

  // Kept in the same directory because rename cannot cross file systems.
  std::string temporary = path + ".XXXXXX";
  UniqueFd fd(mkstemp(temporary.data()));
  if (!fd) return Status::TryLater("cannot write " + path + ": " + std::strerror(errno));

  mode_t mode = new_mode;
  if (had_old) {
    mode = old_info.st_mode & 07777;
    // For example, 0640 becomes 0600 when the owner cannot be kept.
    if (fchown(fd.get(), old_info.st_uid, old_info.st_gid) != 0) mode &= 0700;
  }
  bool ok = fchmod(fd.get(), mode) == 0 && WriteAllToFd(fd.get(), bytes.data(), bytes.size()) &&
            fsync(fd.get()) == 0;
  // Saved now because close and unlink may overwrite errno.
  int why = ok ? 0 : errno;
  if (close(fd.Release()) != 0 && ok) {
    ok = false;
    why = errno;
  }
  if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    why = errno;
  }
  if (!ok) {
    unlink(temporary.c_str());
    return Status::TryLater("cannot write " + path + ": " + std::strerror(why));
  }
  return Status::Ok();
}

}  // namespace orvex
