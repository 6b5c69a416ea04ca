#include "filter/job.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "backend/backend.h"
#include "config/context.h"
#include "config/document.h"
#include "config/job_options.h"
#include "filter/banner.h"
#include "filter/job_frame.h"
#include "filter/output.h"
#include "filter/pstops_stage.h"
#include "util/exec.h"
#include "util/helpers.h"
#include "util/report.h"

namespace orvex {
namespace {

constexpr char kDebugFile[] = "/tmp/opp-filter.dbg";

const char* LastArgument(char** argv, const char* prefix) {
  const char* found = nullptr;
  for (char** arg = argv + 1; *arg; ++arg) {
    if (std::strncmp(*arg, prefix, 2) == 0) found = *arg + 2;
  }
  return found;
}

std::optional<std::string> PrinterNameFromSpooler(char** argv) {
  if (const char* printer = std::getenv("PRINTER")) return printer;
  if (const char* printer = LastArgument(argv, "-P")) return printer;
  if (const char* entry = std::getenv("PRINTCAP_ENTRY")) return std::string(entry, std::strcspn(entry, "|:\n"));
  return std::nullopt;
}

// /tmp is shared: a link or another user's file planted under the debug
// file's name must not receive the filter's diagnostics.
bool RedirectStderrToDebugFile() {
  int fd = open(kDebugFile, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat info;
  bool ours = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid();
  bool ok = ours && dup2(fd, 2) == 2;
  close(fd);
  if (ok) setvbuf(stderr, nullptr, _IONBF, 0);
  return ok;
}

// The BSD job's user: lpd passes it as "-n user", in two arguments.
const char* BsdJobUser(char** argv) {
  const char* user = nullptr;
  for (char** arg = argv + 1; *arg; ++arg) {
    if (std::strcmp(*arg, "-n") == 0 && arg[1]) user = *++arg;
  }
  return user;
}

// Opens the job-options file without following links or reading anything
// that is not a regular file; an id with a slash names no file. /tmp is
// shared: only a file of the job's user or of root is trusted.
FILE* OpenJobOptions(const char* id, const char* user, std::string* path) {
  *path = std::string("/tmp/opp-jobopts.") + id;
  if (std::strchr(id, '/')) return nullptr;
  int fd = open(path->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat info;
  const passwd* owner = user ? getpwnam(user) : nullptr;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      (info.st_uid != 0 && (!owner || owner->pw_uid != info.st_uid))) {
    close(fd);
    return nullptr;
  }
  FILE* file = fdopen(fd, "r");
  if (!file) close(fd);
  return file;
}

// Reads the BSD job-options file: line 1 the option string, line 2 the
// queue name, used when the spooler named no queue. lpd passes -i0 for
// every job sent without lpr -i: that names no file, and neither does a
// missing or untrusted one; the job then prints with the queue's saved
// settings.
void ReadJobOptionsFile(char** argv, std::optional<std::string>* printer) {
  const char* id = LastArgument(argv, "-i");
  if (!id || std::strcmp(id, "0") == 0) return;
  std::string path;
  FILE* file = OpenJobOptions(id, BsdJobUser(argv), &path);
  if (!file) {
    ReportRaw("Could not open the job option file: %s\n", path.c_str());
    return;
  }
  char options[1024];
  char queue[4096];
  options[0] = '\0';
  ReadLine(file, options, sizeof options);
  int next = std::getc(file);
  if (next != EOF) {
    std::ungetc(next, file);
    ReadLine(file, queue, sizeof queue);
    if (!*printer) *printer = queue;
  }
  std::fclose(file);
  ParseOptionString(PrinterRecord(FindPrinter(*printer ? (*printer)->c_str() : nullptr)), options);
}

void ReadJobArguments(char** argv, QueueRecord* record) {
  AppContext& context = Context();
  const BackEnd* backend = CurrentBackEnd();
  int id = backend ? backend->id : kNoBackEnd;
  for (char** arg = argv + 1; *arg; ++arg) {
    const char* a = *arg;
    if (a[0] != '-') continue;
    switch (a[1]) {
      case 'Z': {
        std::string options = a + 2;
        for (char& c : options) {
          if (c == ',') c = ' ';
        }
        ParseOptionString(record, options.c_str());
        break;
      }
      case 'J':
        context.jobName = a + 2;
        break;
      case 'j':
        // BSD lpd passes the job name as "-j name", in two arguments.
        if (id == kBsdBackEnd && a[2] == '\0') {
          if (arg[1]) context.jobName = *++arg;
        } else {
          context.jobId = a + 2;
        }
        break;
      case 'n':
        // opp-cups hands CUPS's job user over as LPRng does.
        if (id == kLprngBackEnd || id == kCupsBackEnd) {
          context.jobUser = a + 2;
        } else if (id == kBsdBackEnd && arg[1]) {
          context.jobUser = *++arg;
        }
        break;
      default:
        break;
    }
  }
}

// The leading and trailing banner names from `job-sheets`: cut at the first
// '_', else at the first ','.
void SplitBanners(const char* sheets, std::string* leading, std::string* trailing, bool* has_trailing) {
  std::string copy = sheets;
  size_t cut = copy.find('_');
  if (cut == std::string::npos) cut = copy.find(',');
  *has_trailing = cut != std::string::npos;
  *leading = copy.substr(0, cut);
  if (*has_trailing) *trailing = copy.substr(cut + 1);
}

int PrintBanner(PrinterEntry* entry, const std::string& name, FILE* output) {
  FILE* banner = OpenBanner(entry, name.c_str());
  if (!banner) return 0;
  int status = PrintStream(entry, banner, output, false);
  std::fclose(banner);
  return status;
}

int JobNumber(const char* jobId) {
  char* end = nullptr;
  long number = std::strtol(jobId, &end, 10);
  return end == jobId ? 0 : static_cast<int>(number);
}

}  // namespace

PrinterEntry* SetupJob(char** argv) {
  std::optional<std::string> printer = PrinterNameFromSpooler(argv);

  if (!LoadSystemConfig(ReportToSyslog)) return nullptr;

  if (IsDebug() && !RedirectStderrToDebugFile()) ReportRaw("Could not redirect stderr!\n");
  setvbuf(stdout, nullptr, _IONBF, 0);
  InstallSignal(SIGPIPE, SIG_IGN);

  const BackEnd* backend = CurrentBackEnd();
  if (backend && backend->id == kBsdBackEnd) ReadJobOptionsFile(argv, &printer);

  if (!printer) {
    Report("No printer specified!\n");
    return nullptr;
  }
  PrinterEntry* entry = FindPrinter(printer->c_str());
  if (!entry) {
    Report("Unable to locate printer '%s'", printer->c_str());
    return nullptr;
  }
  ReadJobArguments(argv, PrinterRecord(entry));
  MarkStandardOptions(PrinterRecord(entry));
  return entry;
}

int PrintStream(PrinterEntry* entry, FILE* input, FILE* output, bool raw) {
  if (raw) return CopyData(input, output);

  pid_t stage_pid = 0;
  FILE* stage = OpenPstops(entry, input, &stage_pid);
  if (!stage) return 1;
  const AppContext& context = Context();
  WriteJobHeader(entry, output, JobNumber(context.jobId), context.jobUser, context.jobName);
  int status = CopyData(stage, output);
  WriteJobTrailer(entry, output);
  if (stage != input) std::fclose(stage);
  if (status == 0 && !StageSucceeded(stage_pid)) status = 1;
  return status;
}

int RunFilter(int, char** argv) {
  PrinterEntry* entry = SetupJob(argv);
  if (!entry) {
    ReportRaw("Filter init failed (vorlep)");
    return 2;
  }

  std::string leading, trailing;
  bool has_leading = false, has_trailing = false;
  const char* sheets = PrinterOption(entry, "job-sheets");
  if (HasText(sheets)) {
    SplitBanners(sheets, &leading, &trailing, &has_trailing);
    has_leading = true;
  }

  FILE* output = OpenOutput(entry, argv);
  if (!output) {
    ReportRaw("Failed to run I/O backend!");
    return 1;
  }

  int status = 0;
  if (has_leading) status = PrintBanner(entry, leading, output);
  if (status == 0) {
    bool raw = QueueOption(entry, "raw") != nullptr;
    status = PrintStream(entry, stdin, output, raw);
  }
  if (status == 0 && has_trailing) status = PrintBanner(entry, trailing, output);

  if (CloseOutput(output) != 0) status = 1;
  return status;
}

}  // namespace orvex
