#include "filter/output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "backend/lpr/lpr_queue.h"
#include "config/context.h"
#include "config/document.h"
#include "util/helpers.h"
#include "util/report.h"

namespace orvex {
namespace {

// A copy that failed: its line on standard error after the filter's pid, as
// the filter has always said it, and the same line as the failure.
Status CopyFailed(const std::string& line) {
  std::fprintf(stderr, "%d: %s\n", getpid(), line.c_str());
  return Status::TryLater(line);
}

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

// The writer of the stream into an I/O program. The filter itself holds a
// read end of the pipe (the witness), and the program may leave one behind
// in a child of its own, so a write could wait forever on a pipe that
// nobody will read: it waits for room or for the program's end instead.
ssize_t WriteToProgram(void* cookie, const char* data, size_t size) {
  const auto& pipe = *static_cast<const JobOutput::ProgramPipe*>(cookie);
  // The C library takes a short count for a failure: all of it goes.
  size_t written = 0;
  while (written < size) {
    ssize_t n = write(pipe.input.get(), data + written, size - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno != EAGAIN) return 0;
    pollfd wait[2] = {{pipe.input.get(), POLLOUT, 0}, {pipe.exit_fd, POLLIN, 0}};
    if (poll(wait, 2, -1) < 0 && errno != EINTR) return 0;
    if (wait[1].revents & POLLIN) {
      errno = EPIPE;
      return 0;
    }
  }
  return static_cast<ssize_t>(written);
}

}  // namespace

const char* DeliveringConnection(PrinterEntry* entry) {
  const char* connection = PrinterAttr(entry, "connection");
  return connection && IoProgram(connection) ? connection : nullptr;
}

Result<JobOutput> JobOutput::Open(const AppContext& context, PrinterEntry* entry) {
  JobOutput output;
  const char* connection = PrinterAttr(entry, "connection");
  const int backend = context.backend ? context.backend->id() : kNoBackEnd;
  if ((backend != kBsdBackEnd && backend != kLprngBackEnd) || !connection) return output;
  const char* program = IoProgram(connection);
  if (!program) return output;

  const std::string path = PackagePath(context, std::string("filters/") + program);
  if (IsDebug()) std::fprintf(stderr, "Running I/O backend: %s\n", path.c_str());
  // The program learns the job's identity from the environment
  // (util/job_identity.h), never from the spooler's arguments.
  std::vector<std::string> args{path};
  // The printer's delivery settings, and only the printer's: a value that
  // the spooler's environment happened to carry must not name a device or
  // a credentials file in its place.
  static const struct {
    const char* attribute;
    const char* variable;
  } kSettings[] = {{"device", "ORVEX_DEVICE"},
                   {"credentials", "ORVEX_CREDENTIALS"},
                   {"timeout", "ORVEX_TIMEOUT"},
                   {"retries", "ORVEX_RETRIES"},
                   {"give-up", "ORVEX_GIVE_UP"}};
  for (const auto& setting : kSettings) {
    const char* value = PrinterAttr(entry, setting.attribute);
    if (value) setenv(setting.variable, value, 1);
    else unsetenv(setting.variable);
  }
  // Where lpq looks for what the printer is doing: the program says there
  // why a job waits.
  if (std::optional<std::string> status = LprStatusFile(PrinterRecord(entry))) {
    setenv("ORVEX_STATUS_FILE", status->c_str(), 1);
  } else {
    unsetenv("ORVEX_STATUS_FILE");
  }

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    const std::string line = std::string("pipe: ") + std::strerror(errno);
    std::perror("pipe");
    return Status::TryLater(line);
  }
  UniqueFd read_end(fds[0]);
  output.ends_ = std::make_unique<ProgramPipe>();
  output.ends_->input = UniqueFd(fds[1]);
  output.ends_->witness = UniqueFd(fcntl(read_end.get(), F_DUPFD_CLOEXEC, 3));
  ChildStdio stdio;
  stdio.in = ChildStream::From(std::move(read_end));
  output.program_ = Subprocess::Start(path, args, std::move(stdio));
  if (!output.program_ || !output.ends_->witness || output.program_->exit_fd() < 0) {
    ReportRaw("I/O backend failed!\n");
    return Status::TryLater("I/O backend failed!");
  }
  output.ends_->exit_fd = output.program_->exit_fd();
  fcntl(output.ends_->input.get(), F_SETFL, O_NONBLOCK);
  output.pipe_.reset(fopencookie(output.ends_.get(), "w", {nullptr, WriteToProgram, nullptr, nullptr}));
  if (!output.pipe_) return Status::TryLater(std::string("fopencookie: ") + std::strerror(errno));
  setvbuf(output.pipe_.get(), nullptr, _IONBF, 0);
  return output;
}

FilterExit JobOutput::Close(bool whole) {
  if (!program_) return FilterExit::kPrinted;
  if (!whole) program_->Signal(SIGTERM);
  FilterExit status = CloseStream(std::move(pipe_)) ? FilterExit::kPrinted : FilterExit::kTryAgain;
  ends_->input.Reset();
  const ExitStatus ended = program_->Wait();
  // A program that can never deliver the job as the printer is configured,
  // or gave up on a printer that stayed out of reach: run again, the job
  // would only fail again.
  if (ended.exited() && ended.code() == static_cast<int>(DeliveryExit::kGaveUp)) {
    Report("The printer could not be reached within its give-up time: the job is dropped");
    status = FilterExit::kDropJob;
  } else if (ended.exited() && ended.code() == static_cast<int>(DeliveryExit::kNever)) {
    Report("The I/O program can never deliver the job to this printer as configured: the job is dropped");
    status = FilterExit::kDropJob;
  } else if (!ended.ok()) {
    ReportRaw("I/O backend failed!\n");
    status = FilterExit::kTryAgain;
  } else if (int unread = 0; ioctl(ends_->witness.get(), FIONREAD, &unread) == 0 && unread > 0) {
    Report("The I/O program ended without reading %d bytes of the job", unread);
    status = FilterExit::kTryAgain;
  }
  program_.reset();
  ends_.reset();
  return status;
}

Status CopyData(FILE* input, FILE* output, long long* copied) {
  // 64 bits: jobs of several gigabytes are common on print servers.
  long long own_count = 0;
  long long& count = copied ? *copied : own_count;
  count = 0;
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
        return Status::Ok();
      }
      if (moved < 0) break;
      count += moved;
    }
  }
  // Left uninitialised: zeroing it would touch every page of it, a fault
  // each, before a small job fills one.
  auto buffer = std::make_unique_for_overwrite<char[]>(kBlockBytes);
  for (;;) {
    errno = 0;
    size_t n = std::fread(buffer.get(), 1, kBlockBytes, input);
    if (n > 0) {
      size_t written = WriteAll(output, buffer.get(), n);
      count += static_cast<long long>(written);
      if (written < n) {
        const int error = errno;
        return CopyFailed(std::string("CopyData / write: ") + std::strerror(error) + " - copied " +
                          std::to_string(count) + " bytes");
      }
      continue;
    }
    if (std::feof(input)) {
      if (IsDebug()) std::fprintf(stderr, "%d: CopyData: copied %lld bytes\n", getpid(), count);
      return Status::Ok();
    }
    int error = errno;
    Status failed = CopyFailed("CopyData / read after " + std::to_string(count) + " bytes: " + std::strerror(error));
    if (error != EINTR && error != EAGAIN) return failed;
    std::clearerr(input);
  }
}

}  // namespace orvex
