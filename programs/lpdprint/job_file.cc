/*
 * Gives a job read from a descriptor a known size. A regular file is used where it is, from its
 * current position; other input, such as a pipe, is copied to a temporary file until it ends, and
 * its bytes are counted on the way.
 */
#include "programs/lpdprint/job_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "util/helpers.h"
#include "util/temp_file.h"

namespace orvex::lpd {
namespace {

Result<UniqueFd> UnnamedFile() {
  UniqueFd fd = MakeUnnamedTempFile("lpdprint");
  if (!fd) {
    return Status::TryLater("cannot make a temporary file in " + TempDirectory() + ": " + std::strerror(errno));
  }
  return fd;
}

Status WriteAll(int fd, const char* data, size_t size) {
  if (WriteAllToFd(fd, data, size)) return Status::Ok();
  return Status::TryLater(std::string("keeping the job in a temporary file: ") + std::strerror(errno));
}

}  // namespace

Result<JobFile> JobFileFrom(int input) {
  JobFile job;
  struct stat info;
  if (fstat(input, &info) == 0 && S_ISREG(info.st_mode)) {
    off_t at = lseek(input, 0, SEEK_CUR);
    // A position past the end would make the unsigned size wrap, so such input takes the copying
    // path. A file of 1000 bytes read up to 200 gives offset 200 and size 800.
    if (at >= 0 && at <= info.st_size) {
      // The descriptor is borrowed here and `owned` stays empty: the caller must keep `input` open
      // while the job is used.
      job.fd = input;
      job.offset = at;
      job.size = static_cast<uint64_t>(info.st_size - at);
      return job;
    }
  }
  Result<UniqueFd> copy = UnnamedFile();
  if (!copy.ok()) return copy.status();
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    ssize_t n = read(input, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Status::TryLater(std::string("reading the job: ") + std::strerror(errno));
    if (n == 0) break;
    Status kept = WriteAll(copy.value().get(), buffer.data(), static_cast<size_t>(n));
    if (!kept.ok()) return kept;
    job.size += static_cast<uint64_t>(n);
  }
  job.owned = std::move(copy.value());
  job.fd = job.owned.get();
  return job;
}

}  // namespace orvex::lpd
