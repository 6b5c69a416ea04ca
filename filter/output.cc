#include "filter/output.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "backend/backend.h"
#include "config/context.h"
#include "config/document.h"
#include "util/exec.h"
#include "util/helpers.h"
#include "util/report.h"

namespace orvex {
namespace {

// The running I/O program of this job, 0 when the output is standard output.
pid_t g_io_program = 0;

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

}  // namespace

FILE* OpenOutput(PrinterEntry* entry, char** argv) {
  const BackEnd* backend = CurrentBackEnd();
  const char* connection = PrinterAttr(entry, "connection");
  if (!backend || backend->id != kBsdBackEnd || !connection) return stdout;
  const char* program = IoProgram(connection);
  if (!program) return stdout;

  int fds[2];
  if (pipe(fds) != 0) {
    std::perror("pipe");
    return nullptr;
  }
  // argv[0] keeps pointing here while the filter runs.
  static char path[4096];
  std::snprintf(path, sizeof path, "%s/filters/%s", RootDir() ? RootDir() : "", program);
  if (IsDebug()) std::fprintf(stderr, "Running I/O backend: %s\n", path);
  argv[0] = path;
  // The printer's delivery settings, and only the printer's: a value that
  // the spooler's environment happened to carry must not name a device or
  // a credentials file in its place.
  static const struct {
    const char* attribute;
    const char* variable;
  } kSettings[] = {{"device", "ORVEX_DEVICE"},
                   {"credentials", "ORVEX_CREDENTIALS"},
                   {"timeout", "ORVEX_TIMEOUT"},
                   {"retries", "ORVEX_RETRIES"}};
  for (const auto& setting : kSettings) {
    const char* value = PrinterAttr(entry, setting.attribute);
    if (value) setenv(setting.variable, value, 1);
    else unsetenv(setting.variable);
  }
  g_io_program = SpawnProgramV(path, fds[0], 0, 0, fds[1], argv);
  if (g_io_program < 0) {
    close(fds[1]);
    ReportRaw("I/O backend failed!\n");
    return nullptr;
  }
  FILE* output = fdopen(fds[1], "w");
  if (!output) close(fds[1]);
  return output;
}

int CloseOutput(FILE* output) {
  if (output == stdout) return 0;
  int status = std::fclose(output) == 0 ? 0 : 1;
  if (g_io_program > 0) {
    int ended = AwaitChild(g_io_program);
    g_io_program = 0;
    if (ended == -1 || !WIFEXITED(ended) || WEXITSTATUS(ended) != 0) {
      ReportRaw("I/O backend failed!\n");
      status = 1;
    }
  }
  return status;
}

int CopyData(FILE* input, FILE* output) {
  char buffer[8192];
  // 64 bits: jobs of several gigabytes are common on print servers.
  long long count = 0;
  for (;;) {
    errno = 0;
    size_t n = std::fread(buffer, 1, sizeof buffer, input);
    if (n > 0) {
      size_t written = WriteAll(output, buffer, n);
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
