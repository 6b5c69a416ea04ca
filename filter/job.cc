#include "filter/job.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
#include "filter/job_options_file.h"
#include "filter/output.h"
#include "filter/pstops_stage.h"
#include "filter/standard_streams.h"
#include "util/signals.h"
#include "util/subprocess.h"
#include "util/unique_fd.h"
#include "util/helpers.h"
#include "util/report.h"

namespace orvex {
namespace {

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
bool RedirectStderrToDebugFile(const std::string& path) {
  UniqueFd fd(open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return false;
  struct stat info;
  bool ours = fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid();
  bool ok = ours && dup2(fd.get(), 2) == 2;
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
Stream OpenJobOptions(const std::string& path, const char* id, const char* user) {
  if (std::strchr(id, '/')) return nullptr;
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return nullptr;
  struct stat info;
  if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  const passwd* owner = user ? getpwnam(user) : nullptr;
  if (info.st_uid != 0 && (!owner || owner->pw_uid != info.st_uid)) return nullptr;
  return StreamFromFd(std::move(fd), "r");
}

// Reads the BSD job-options file: line 1 the option string, line 2 the
// queue name, used when the spooler named no queue. lpd passes -i0 for
// every job sent without lpr -i: that names no file, and neither does a
// missing or untrusted one; the job then prints with the queue's saved
// settings.
void ReadJobOptionsFile(AppContext& context, char** argv, std::optional<std::string>* printer) {
  const char* id = LastArgument(argv, "-i");
  if (!id || std::strcmp(id, "0") == 0) return;
  const std::string path = context.paths.jobOptionsPrefix + id;
  Stream file = OpenJobOptions(path, id, BsdJobUser(argv));
  if (!file) {
    ReportRaw("Could not open the job option file: %s\n", path.c_str());
    return;
  }
  std::string bytes;
  char block[8192];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, file.get())) > 0) bytes.append(block, n);
  file.reset();
  JobOptionsFile parsed = ParseJobOptionsFile(bytes);
  if (parsed.queue && !*printer) *printer = std::move(*parsed.queue);
  PrinterEntry* entry = FindPrinter(context, *printer ? (*printer)->c_str() : nullptr);
  ParseOptionString(context.jobOptionText, entry, parsed.options.c_str());
}

void ReadJobArguments(AppContext& context, char** argv, PrinterEntry* entry) {
  const int id = context.backend ? context.backend->id() : kNoBackEnd;
  for (char** arg = argv + 1; *arg; ++arg) {
    const char* a = *arg;
    if (a[0] != '-') continue;
    switch (a[1]) {
      case 'Z': {
        std::string options = a + 2;
        for (char& c : options) {
          if (c == ',') c = ' ';
        }
        ParseOptionString(context.jobOptionText, entry, options.c_str());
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

// The leading and trailing banner names of `job-sheets`: cut at the first
// '_', else at the first ','. No trailing banner without a cut.
struct BannerNames {
  std::string leading;
  std::optional<std::string> trailing;
};

std::optional<BannerNames> SplitBanners(const char* sheets) {
  if (!HasText(sheets)) return std::nullopt;
  std::string copy = sheets;
  size_t cut = copy.find('_');
  if (cut == std::string::npos) cut = copy.find(',');
  BannerNames names{copy.substr(0, cut), std::nullopt};
  if (cut != std::string::npos) names.trailing = copy.substr(cut + 1);
  return names;
}

int PrintBanner(const AppContext& context, PrinterEntry* entry, const std::string& name, FILE* output) {
  std::optional<Banner> banner = OpenBanner(context, entry, name.c_str());
  if (!banner) return 0;
  int status = PrintStream(context, entry, banner->stream.get(), output, false);
  // A sed that is missing, failed or was killed has given an empty or cut
  // page, which must not pass for the banner.
  banner->stream.reset();
  if (!banner->sed->Wait().ok()) {
    Report("Banner %s could not be made", name.c_str());
    return 1;
  }
  return status;
}

// A spooler cancels a job by ending its filter. The programs the job runs
// through would work on without it, and an I/O program that saw its input
// end would deliver the part it had as if it were the whole job; so they
// end too, and then the filter, by the signal as before.
void EndWithChildren(int signal) {
  SignalLiveChildren(signal);
  InstallSignal(signal, SIG_DFL);
  raise(signal);
}

int JobNumber(const char* jobId) {
  char* end = nullptr;
  long number = std::strtol(jobId, &end, 10);
  return end == jobId ? 0 : static_cast<int>(number);
}

// The job once its context is loaded and its printer found: banners and
// the job into the output, and the output's delivery.
int PrintJob(AppContext& context, PrinterEntry* entry, char** argv, bool output_closed) {
  std::optional<BannerNames> banners = SplitBanners(PrinterOption(entry, "job-sheets"));
  const bool raw = QueueOption(entry, "raw") != nullptr;
  if ((banners || !raw) && !PstopsStage::ArgumentsFit(context, entry)) return 2;

  std::optional<JobOutput> output = JobOutput::Open(context, entry, argv);
  if (!output) {
    ReportRaw("Failed to run I/O backend!");
    return 1;
  }
  if (output_closed && output->stream() == stdout) {
    Report("Standard output is closed: the job cannot be written");
    return 1;
  }

  int status = 0;
  if (banners) status = PrintBanner(context, entry, banners->leading, output->stream());
  if (status == 0) {
    status = PrintStream(context, entry, stdin, output->stream(), raw);
  }
  if (status == 0 && banners && banners->trailing) {
    status = PrintBanner(context, entry, *banners->trailing, output->stream());
  }

  if (output->Close(status == 0) != 0) status = 1;
  return status;
}

}  // namespace

PrinterEntry* SetupJob(AppContext& context, char** argv) {
  std::optional<std::string> printer = PrinterNameFromSpooler(argv);
  // Only the job's printer needs its PPD model. The variable keeps the full
  // start-up selectable, for the test that proves both give the same job.
  if (!std::getenv("ORVEX_LOAD_EVERY_PPD")) context.modelQueue = printer;

  if (!LoadSystemConfig(context, ReportToSyslog)) return nullptr;

  if (IsDebug() && !RedirectStderrToDebugFile(context.paths.debugFile)) {
    ReportRaw("Could not redirect stderr!\n");
  }
  setvbuf(stdout, nullptr, _IONBF, 0);
  InstallSignal(SIGPIPE, SIG_IGN);

  if (context.backend->id() == kBsdBackEnd) ReadJobOptionsFile(context, argv, &printer);

  if (!printer) {
    Report("No printer specified!\n");
    return nullptr;
  }
  PrinterEntry* entry = FindPrinter(context, printer->c_str());
  if (!entry) {
    Report("Unable to locate printer '%s'", printer->c_str());
    return nullptr;
  }
  // CUPS sends what its filters write to the queue's device itself: an I/O
  // program would deliver the job a second time, or to another printer.
  if (const char* connection = DeliveringConnection(entry);
      connection && context.backend->id() == kCupsBackEnd) {
    Report("Printer '%s' has connection=\"%s\", which CUPS cannot use: the queue's device URI "
           "delivers its jobs. Remove the attribute from the configuration",
           printer->c_str(), connection);
    return nullptr;
  }
  ReadJobArguments(context, argv, entry);
  MarkStandardOptions(*entry);
  return entry;
}

int PrintStream(const AppContext& context, PrinterEntry* entry, FILE* input, FILE* output, bool raw) {
  if (raw) return CopyData(input, output);

  std::optional<PstopsStage> stage = PstopsStage::Open(context, entry, input);
  if (!stage) return 1;
  bool framed = WriteJobHeader(entry, output, JobNumber(context.jobId), context.jobUser, context.jobName);
  int status = CopyData(stage->stream(), output);
  framed = WriteJobTrailer(entry, output) && framed;
  if (status == 0 && !stage->Finish()) status = 1;
  if (!framed && status == 0) {
    std::fprintf(stderr, "%d: PrintStream / write: %s\n", getpid(), std::strerror(errno));
    status = 1;
  }
  return status;
}

int RunFilter(int, char** argv, const SystemPaths& paths) {
  const ClosedStandardStreams closed = OpenClosedStandardStreams();
  InstallSignal(SIGTERM, EndWithChildren);
  AppContext context(paths);
  PrinterEntry* entry = SetupJob(context, argv);
  int status = 2;
  if (entry) {
    status = PrintJob(context, entry, argv, closed.output);
  } else {
    ReportRaw("Filter init failed (vorlep)");
  }
  // Also after a failed set-up: a loaded configuration that lost printers
  // is written back either way.
  CloseContext(context);
  return status;
}

}  // namespace orvex
