// opp-cups: the CUPS filter of orvexprint.
//
//   opp-cups job-id user title copies options [file]
//
// CUPS starts it as the last filter of a queue whose PPD names it, for
// PostScript, PDF, plain text, JPEG and PNG (*cupsFilter2:
// "application/pdf application/vnd.cups-postscript 0 opp-cups" and so on),
// with the queue in PRINTER; opp-filter learns the format from the bytes. It runs opp-filter for that queue
// with the job's id, user, title, copies and options, the job (the file, or
// standard input without one) on its standard input and CUPS's output
// stream as its standard output. A job that cannot be read, or holds no
// byte, is a failure: CUPS must not mark it completed.
//
// The filter's accounting comes back on a pipe that opp-filter gets as its
// descriptor 3, named as its last argument (filter/accounting.h): its
// "PAGE:" and "ATTR:" lines go on to CUPS on standard error, after the
// filter ended, also for a job that failed part way, so that the
// scheduler's page_log and job-impressions-completed hold what printed.
// Exit status 0 when
// opp-filter printed the job, 1 otherwise, with an "ERROR:" line for the
// job's log.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "programs/opp-cups/cups_options.h"
#include "util/helpers.h"
#include "util/subprocess.h"
#include "util/unique_fd.h"

namespace {

// Where opp-filter writes its accounting (filter/accounting.h).
constexpr int kAccountingDescriptor = 3;

int Error(const char* format, const char* detail) {
  std::fprintf(stderr, "ERROR: opp-cups: ");
  std::fprintf(stderr, format, detail);
  std::fputc('\n', stderr);
  return 1;
}

// The filter of the same installation: this program lies in
// <prefix>/lib/cups/filter, the filter in <prefix>/lib/orvexprint.
std::string FilterPath() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "/usr/lib/orvexprint/opp-filter";
  std::string path(self, static_cast<size_t>(n));
  path.erase(path.rfind('/'));
  return path + "/../../orvexprint/opp-filter";
}

ssize_t ReadSome(int fd, char* buffer, size_t size) {
  for (;;) {
    ssize_t n = read(fd, buffer, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// What the filter wrote on its accounting pipe, once it has ended: read
// without waiting for the pipe's end, which a program the filter started
// may still hold open. Only CUPS's own accounting lines pass.
void RelayAccounting(int fd) {
  std::string text;
  char block[512];
  ssize_t n;
  while (text.size() < 4096 && (n = ReadSome(fd, block, sizeof block)) > 0) text.append(block, static_cast<size_t>(n));
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end + 1 - start);
    if (line.compare(0, 6, "PAGE: ") == 0 || line.compare(0, 6, "ATTR: ") == 0) std::fputs(line.c_str(), stderr);
  }
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6 || argc > 7) {
    std::fputs("usage: opp-cups job-id user title copies options [file]\n", stderr);
    return 1;
  }
  const char* queue = std::getenv("PRINTER");
  if (!queue || !*queue) return Error("%s", "PRINTER does not name the queue");

  int input = 0;
  if (argc == 7) {
    input = open(argv[6], O_RDONLY | O_CLOEXEC);
    if (input < 0) return Error("cannot read the job: %s", std::strerror(errno));
  }
  std::vector<char> block(65536);
  char* buffer = block.data();
  ssize_t first = ReadSome(input, buffer, block.size());
  if (first < 0) return Error("cannot read the job: %s", std::strerror(errno));
  if (first == 0) return Error("%s", "the job is empty");

  const std::string filter = FilterPath();
  std::vector<std::string> arguments = {"opp-filter", std::string("-P") + queue, std::string("-j") + argv[1],
                                        std::string("-n") + argv[2], std::string("-J") + argv[3]};
  int copies = std::atoi(argv[4]);
  orvex::cups::FilterOptions options =
      orvex::cups::FilterOptionArguments(orvex::cups::SplitCupsOptions(argv[5]), copies);
  for (std::string& option : options.arguments) arguments.push_back(std::move(option));
  arguments.push_back("/dev/fd/" + std::to_string(kAccountingDescriptor));
  for (const std::string& option : options.dropped) {
    std::fprintf(stderr, "WARNING: opp-cups: the option \"%s\" cannot be handed on unchanged and is left out\n",
                 option.c_str());
  }
  // A filter that ended early makes the copy's writes fail (EPIPE), which
  // must not end this program before it has said why.
  signal(SIGPIPE, SIG_IGN);
  int accounting[2];
  if (pipe2(accounting, O_CLOEXEC) != 0) return Error("cannot start opp-filter: %s", std::strerror(errno));
  const orvex::UniqueFd from_filter(accounting[0]);
  fcntl(from_filter.get(), F_SETFL, O_NONBLOCK);
  orvex::ChildStdio stdio;
  stdio.in = orvex::ChildStream::Pipe();
  stdio.extra.push_back({kAccountingDescriptor, orvex::UniqueFd(accounting[1])});
  std::optional<orvex::Subprocess> child = orvex::Subprocess::Start(filter, arguments, std::move(stdio));
  if (!child) return Error("%s", "cannot start opp-filter");
  orvex::UniqueFd to_filter = child->TakePipe(0);

  // A filter that ended early (its status says why) closes the pipe: the
  // copy stops there and the status decides.
  bool copied = orvex::WriteAllToFd(to_filter.get(), buffer, static_cast<size_t>(first));
  while (copied) {
    ssize_t n = ReadSome(input, buffer, block.size());
    if (n < 0) {
      const int error = errno;
      to_filter.Reset();
      child->Wait();
      RelayAccounting(from_filter.get());
      return Error("cannot read the job: %s", std::strerror(error));
    }
    if (n == 0) break;
    copied = orvex::WriteAllToFd(to_filter.get(), buffer, static_cast<size_t>(n));
  }
  to_filter.Reset();

  const orvex::ExitStatus status = child->Wait();
  RelayAccounting(from_filter.get());
  if (status.ok()) return copied ? 0 : Error("%s", "opp-filter stopped reading the job");
  std::string why = status.killed() ? "signal " + std::to_string(status.signal()) : "status " + std::to_string(status.code());
  return Error("opp-filter did not print the job (%s); see the system log, identifier OPP", why.c_str());
}
