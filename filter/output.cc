#include "filter/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "config/context.h"
#include "config/document.h"
#include "util/helpers.h"
#include "util/report.h"

namespace orvex {
namespace {

const char* IoProgram(const char* connection) {
  static const struct {
    const char* connection;
    const char* program;
  } kPrograms[] = {
      {"socket", "socketprint"}, {"smb", "smbprint"}, {"ipp", "ippprint"}, {"lpd", "lpdprint"}};
  for (const auto& entry : kPrograms) {
    if (std::strcmp(connection, entry.connection) == 0) return entry.program;
  }
  return nullptr;
}

constexpr size_t kSpliceBytes = 1 << 20;
// Large enough that a read/write pair costs little beside the copy itself;
// a pipe takes at most its capacity per write anyway.
constexpr size_t kBlockBytes = 1 << 17;

// Whether `stream` holds bytes it has read from its descriptor but not yet
// handed out (glibc's read pointers).
bool InputBuffered(FILE* stream) { return stream->_IO_read_ptr < stream->_IO_read_end; }

}  // namespace

std::optional<JobOutput> JobOutput::Open(const AppContext& context, PrinterEntry* entry,
                                         char** argv) {
  JobOutput output;
  const char* connection = PrinterAttr(entry, "connection");
  if (!context.backend || context.backend->id() != kBsdBackEnd || !connection) return output;
  const char* program = IoProgram(connection);
  if (!program) return output;

  const std::string path = PackagePath(context, std::string("filters/") + program);
  if (IsDebug()) std::fprintf(stderr, "Running I/O backend: %s\n", path.c_str());
  std::vector<std::string> args{path};
  for (char** arg = argv + 1; *arg; ++arg) args.emplace_back(*arg);
  if (const char* device = PrinterAttr(entry, "device")) setenv("ORVEX_DEVICE", device, 1);

  ChildStdio stdio;
  stdio.in = ChildStream::Pipe();
  output.program_ = Subprocess::Start(path, args, std::move(stdio));
  if (!output.program_) {
    ReportRaw("I/O backend failed!\n");
    return std::nullopt;
  }
  output.pipe_ = StreamFromFd(output.program_->TakePipe(0), "w");
  if (!output.pipe_) return std::nullopt;
  return output;
}

int JobOutput::Close() {
  if (!program_) return 0;
  int status = CloseStream(std::move(pipe_)) ? 0 : 1;
  if (!program_->Wait().ok()) {
    ReportRaw("I/O backend failed!\n");
    status = 1;
  }
  program_.reset();
  return status;
}

int CopyData(FILE* input, FILE* output) {
  // 64 bits: jobs of several gigabytes are common on print servers.
  long long count = 0;
  std::fflush(output);
  // Bytes the stream has already read ahead must go out first, through it.
  if (!InputBuffered(input)) {
    const int in = fileno(input), out = fileno(output);
    // splice moves pages between a pipe and anything without copying them
    // through user space; any failure leaves the rest to the block copy
    // below, which then meets the same error on its read or write and
    // reports it as always.
    while (in >= 0 && out >= 0) {
      ssize_t moved = splice(in, nullptr, out, nullptr, kSpliceBytes, SPLICE_F_MOVE | SPLICE_F_MORE);
      if (moved == 0) {
        if (IsDebug()) std::fprintf(stderr, "%d: CopyData: copied %lld bytes\n", getpid(), count);
        return 0;
      }
      if (moved < 0) break;
      count += moved;
    }
  }
  std::vector<char> buffer(kBlockBytes);
  for (;;) {
    errno = 0;
    size_t n = std::fread(buffer.data(), 1, buffer.size(), input);
    if (n > 0) {
      size_t written = WriteAll(output, buffer.data(), n);
      count += static_cast<long long>(written);
      if (written < n) {
        std::fprintf(stderr, "%d: CopyData / write: %s - copied %lld bytes\n", getpid(),
                     std::strerror(errno), count);
        return 1;
      }
      continue;
    }
    if (std::feof(input)) {
      if (IsDebug()) std::fprintf(stderr, "%d: CopyData: copied %lld bytes\n", getpid(), count);
      return 0;
    }
    int error = errno;
    std::fprintf(stderr, "%d: CopyData / read after %lld bytes: %s\n", getpid(), count,
                 std::strerror(error));
    if (error != EINTR && error != EAGAIN) return 1;
    std::clearerr(input);
  }
}

}  // namespace orvex
