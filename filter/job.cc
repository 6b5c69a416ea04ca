#include "filter/job.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "backend/backend.h"
#include "config/context.h"
#include "config/document.h"
#include "config/job_options.h"
#include "config/option_syntax.h"
#include "filter/accounting.h"
#include "filter/banner.h"
#include "filter/job_document.h"
#include "filter/job_frame.h"
#include "filter/output.h"
#include "filter/pstops_stage.h"
#include "filter/spooler_arguments.h"
#include "filter/standard_streams.h"
#include "util/exit_codes.h"
#include "util/process_signals.h"
#include "util/signals.h"
#include "util/subprocess.h"
#include "util/unique_fd.h"
#include "util/helpers.h"
#include "util/job_options_format.h"
#include "util/report.h"

namespace orvex {
namespace {

ArgumentConvention ConventionOf(const AppContext& context) {
  return context.backend && context.backend->id() == kBsdBackEnd ? ArgumentConvention::kBsdLpd
                                                                  : ArgumentConvention::kOneArgument;
}

// The queue, when both conventions agree on it before the configuration
// says which one applies: only then may start-up build just its model.
std::optional<std::string> QueueBeforeStartUp(char** argv) {
  std::optional<std::string> bsd = QueueFromSpooler(ParseSpoolerArguments(ArgumentConvention::kBsdLpd, argv));
  std::optional<std::string> other = QueueFromSpooler(ParseSpoolerArguments(ArgumentConvention::kOneArgument, argv));
  return bsd == other ? bsd : std::nullopt;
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

// Reads at most `limit` + 1 bytes of `file`: one more than a file may hold.
std::string ReadBounded(FILE* file, size_t limit) {
  std::string bytes;
  char block[8192];
  size_t n;
  while (bytes.size() <= limit && (n = std::fread(block, 1, sizeof block, file)) > 0) {
    bytes.append(block, std::min(n, limit + 1 - bytes.size()));
  }
  return bytes;
}

// Reads the BSD job-options file: line 1 the option string, line 2 the
// queue name, used when the spooler named no queue. lpd passes -i0 for
// every job sent without lpr -i: that names no file, and neither does a
// missing, untrusted or oversized one; the job then prints with the
// queue's saved settings.
void ReadJobOptionsFile(AppContext& context, const SpoolerArguments& arguments,
                        std::optional<std::string>* printer) {
  const std::optional<std::string>& id = arguments.optionsFileId;
  if (!id || *id == "0") return;
  const std::string path = JobOptionsFilePath(context.paths, *id);
  const std::string& user = arguments.job.user;
  Stream file = OpenJobOptions(path, id->c_str(), user.empty() ? nullptr : user.c_str());
  if (!file) {
    ReportRaw("Could not open the job option file: %s\n", path.c_str());
    return;
  }
  const std::string bytes = ReadBounded(file.get(), kJobOptionsFileMaxBytes);
  file.reset();
  if (bytes.size() > kJobOptionsFileMaxBytes) {
    Report("The job option file %s is larger than %zu bytes: the job prints with the queue's settings",
           path.c_str(), kJobOptionsFileMaxBytes);
    return;
  }
  JobOptionsFile parsed = ParseJobOptionsFile(bytes);
  if (parsed.queue && !*printer) *printer = std::move(*parsed.queue);
  PrinterEntry* entry = FindPrinter(context, *printer ? (*printer)->c_str() : nullptr);
  ParseOptionString(context.jobOptionText, entry, parsed.options.c_str());
}

void ReadJobOptionStrings(AppContext& context, const SpoolerArguments& arguments, PrinterEntry* entry) {
  for (const std::string& value : arguments.optionStrings) {
    const std::string options = SplitOptionArgument(value);
    ParseOptionString(context.jobOptionText, entry, options.c_str());
  }
}

// BSD lpd names no job id to its filters, but keeps the control file it
// is printing on line 2 of the queue's lock file ("cfA123host"), in the
// spool directory where the filter runs, with its own pid on line 1. Only
// a lock whose pid is the filter's parent describes this job.
std::string BsdJobIdFromLock() {
  UniqueFd fd(open("lock", O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return {};
  Stream lock = StreamFromFd(std::move(fd), "r");
  if (!lock) return {};
  const std::string text = ReadBounded(lock.get(), 512);
  const size_t line_end = text.find('\n');
  if (line_end == std::string::npos) return {};
  char* end = nullptr;
  const long pid = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || pid != static_cast<long>(getppid())) return {};
  const std::string control = text.substr(line_end + 1);
  if (control.compare(0, 3, "cfA") != 0) return {};
  const size_t digits = control.find_first_not_of("0123456789", 3);
  return control.substr(3, (digits == std::string::npos ? control.size() : digits) - 3);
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

// A banner that is not there is skipped (OpenBanner has said so); one that
// could not be made fails the job.
Status PrintBanner(const AppContext& context, PrinterEntry* entry, const std::string& name, FILE* output,
                   StreamProgress* progress) {
  *progress = StreamProgress();
  std::optional<Banner> banner = OpenBanner(context, entry, name.c_str());
  if (!banner) return Status::Ok();
  Status status = PrintStream(context, entry, banner->stream.get(), output, false, progress);
  // A sed that is missing, failed or was killed has given an empty or cut
  // page, which must not pass for the banner.
  banner->stream.reset();
  if (!banner->sed->Wait().ok()) {
    return ReportFailure(StatusCode::kNever, "Banner %s could not be made", name.c_str());
  }
  return status;
}

// A spooler cancels a job by ending its filter (SIGTERM, or SIGINT from BSD
// lpd). The programs the job runs
// through would work on without it, and an I/O program that saw its input
// end would deliver the part it had as if it were the whole job; so they
// end too. The job is recorded as removed, and then the filter ends by the
// signal as before. The record goes to destinations that may not take it
// (a full log, LPRng's accounting program): a second signal, or the alarm,
// ends the filter regardless.
constexpr unsigned kRemovalRecordSeconds = 5;

volatile sig_atomic_t g_ending_signal = SIGTERM;

void EndByEndingSignal(int) { raise(g_ending_signal); }

void EndWithChildren(int signal) {
  SignalLiveChildren(signal);
  InstallSignal(signal, SIG_DFL);
  g_ending_signal = signal;
  InstallSignal(SIGALRM, EndByEndingSignal);
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, signal);
  pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
  alarm(kRemovalRecordSeconds);
  WriteRemovalRecord();
  raise(signal);
}

int JobNumber(const std::string& jobId) {
  char* end = nullptr;
  long number = std::strtol(jobId.c_str(), &end, 10);
  return end == jobId.c_str() ? 0 : static_cast<int>(number);
}

// A document that will never print is dropped, and said where both the
// system log and, under lpd, the printer's log show it; one that could not
// be read or converted now is the spooler's to try again.
FilterExit RefuseDocument(const Status& why) {
  if (why.code() != StatusCode::kNever) {
    Report("%s", why.message().c_str());
    return FilterExit::kTryAgain;
  }
  Report("Job refused: %s", why.message().c_str());
  if (CurrentReporter() != ReportToStderr) std::fprintf(stderr, "opp-filter: job refused: %s\n", why.message().c_str());
  return FilterExit::kDropJob;
}

// The job once its context is loaded and its printer found: banners and
// the job into the output, and the output's delivery.
// `record` gets the job's format and what reached the printer; the record
// of its removal, the format once it is known.
FilterExit PrintJob(AppContext& context, PrinterEntry* entry, bool output_closed, AccountingRecord* record,
                    const UniqueFd& accounting) {
  std::optional<BannerNames> banners = SplitBanners(PrinterOption(entry, "job-sheets"));
  const bool raw = QueueOption(entry, "raw") != nullptr;
  record->format = raw ? "raw" : "unknown";
  PrepareRemovalRecord(context, *record, context.accountingFile, accounting);
  record->counts = PageCounts();
  if ((banners || !raw) &&
      (!PstopsStage::CheckArguments(context, entry).ok() || !PstopsStage::CheckOptions(entry).ok())) {
    return FilterExit::kDropJob;
  }

  // The document is learnt, and a PDF converted, before anything goes to
  // the printer: a job that cannot print is refused whole.
  std::optional<JobDocument> document;
  if (!raw) {
    Result<JobDocument> opened = JobDocument::Open(*entry, stdin, context.job.name);
    if (!opened.ok()) return RefuseDocument(opened.status());
    document.emplace(std::move(opened.value()));
    record->format = FormatName(document->kind().format);
    PrepareRemovalRecord(context, *record, context.accountingFile, accounting);
  }

  if (!ExportJobIdentity(context.job)) {
    Report("The job's identity cannot be handed to its programs");
    return FilterExit::kTryAgain;
  }
  Result<JobOutput> output = JobOutput::Open(context, entry);
  if (!output.ok()) {
    ReportRaw("Failed to run I/O backend!");
    return FilterExit::kTryAgain;
  }
  if (output_closed && output->stream() == stdout) {
    Report("Standard output is closed: the job cannot be written");
    return FilterExit::kTryAgain;
  }

  Status status;
  // The last stream's, and the job's.
  StreamProgress last, job;
  if (banners) status = PrintBanner(context, entry, banners->leading, output->stream(), &last);
  if (status.ok()) {
    status = PrintStream(context, entry, document ? document->stream() : stdin, output->stream(), raw, &job);
    last = job;
    if (document) {
      const Status fed = document->Finish();
      if (status.ok() && !fed.ok()) {
        Report("%s", fed.message().c_str());
        status = fed;
      }
    }
  }
  if (status.ok() && banners && banners->trailing) {
    status = PrintBanner(context, entry, *banners->trailing, output->stream(), &last);
  }

  // What the filter writes to standard output is the spooler's to print at
  // once. After some of the job went there, a failure of the filter's own
  // (the stage, a banner; not the output, whose trouble the spooler may
  // outlast) must not have the spooler run the job again and print those
  // pages twice: the job is dropped instead. An I/O program is ended before
  // it delivers a failed job, so that job stays the spooler's to send
  // again; a program that will never deliver or gave up on its printer has
  // ended the job's writes, and its verdict is the job's.
  const bool to_spooler = output->stream() == stdout;
  const bool printed_in_part = !status.ok() && job.copied && !last.copyFailed && to_spooler;
  const FilterExit delivered = output->Close(status.ok());
  // What went to standard output is the spooler's device's; an I/O program
  // that did not deliver is taken to have printed nothing.
  record->bytes = job.bytes;
  if (delivered == FilterExit::kPrinted || to_spooler) record->counts = job.counts;
  if (delivered == FilterExit::kDropJob || printed_in_part) return FilterExit::kDropJob;
  if (!status.ok() || delivered != FilterExit::kPrinted) return FilterExit::kTryAgain;
  return FilterExit::kPrinted;
}

}  // namespace

Result<std::unique_ptr<AppContext>> LoadJobContext(char** argv, const SystemPaths& paths,
                                                   const BackEnd* const* backends) {
  StartUpPlan plan{.paths = paths, .backends = backends, .modelQueue = std::nullopt};
  // Only the job's printer needs its PPD model. The variable keeps the full
  // start-up selectable, for the test that proves both give the same job.
  if (!std::getenv("ORVEX_LOAD_EVERY_PPD")) plan.modelQueue = QueueBeforeStartUp(argv);
  return AppContext::LoadSystem(ReportToSyslog, std::move(plan));
}

Result<PrinterEntry*> SetupJob(AppContext& context, char** argv) {
  const SpoolerArguments arguments = ParseSpoolerArguments(ConventionOf(context), argv);
  std::optional<std::string> printer = QueueFromSpooler(arguments);

  if (IsDebug() && !RedirectStderrToDebugFile(context.paths.debugFile)) {
    ReportRaw("Could not redirect stderr!\n");
  }
  setvbuf(stdout, nullptr, _IONBF, 0);
  InstallSignal(SIGPIPE, SIG_IGN);

  context.job = arguments.job;
  context.accountingFile = arguments.accountingFile;
  if (context.backend->id() == kBsdBackEnd) {
    ReadJobOptionsFile(context, arguments, &printer);
    if (context.job.id.empty()) context.job.id = BsdJobIdFromLock();
  }

  if (!printer) return ReportFailure(StatusCode::kNever, "No printer specified!\n");
  PrinterEntry* entry = FindPrinter(context, printer->c_str());
  if (!entry) return ReportFailure(StatusCode::kNever, "Unable to locate printer '%s'", printer->c_str());
  // CUPS sends what its filters write to the queue's device itself: an I/O
  // program would deliver the job a second time, or to another printer.
  if (const char* connection = DeliveringConnection(entry);
      connection && context.backend->id() == kCupsBackEnd) {
    return ReportFailure(StatusCode::kNever,
                         "Printer '%s' has connection=\"%s\", which CUPS cannot use: the queue's device URI "
                         "delivers its jobs. Remove the attribute from the configuration",
                         printer->c_str(), connection);
  }
  context.job.queue = PrinterQueue(entry);
  ReadJobOptionStrings(context, arguments, entry);
  MarkStandardOptions(*entry);
  return entry;
}

Status PrintStream(const AppContext& context, PrinterEntry* entry, FILE* input, FILE* output, bool raw,
                   StreamProgress* progress) {
  StreamProgress unused;
  StreamProgress& done = progress ? *progress : unused;
  done = StreamProgress();
  long long count = 0;
  if (raw) {
    Status status = CopyData(input, output, &count);
    done = {count > 0, !status.ok(), count};
    return status;
  }

  Result<PstopsStage> stage = PstopsStage::Open(context, entry, input);
  if (!stage.ok()) return stage.status();
  bool framed = WriteJobHeader(entry, output, JobNumber(context.job.id), ShownOrNone(context.job.user),
                                ShownOrNone(context.job.name));
  Status status = CopyData(stage->stream(), output, &count);
  framed = WriteJobTrailer(entry, output) && framed;
  done = {count > 0, !status.ok() || !framed, count};
  if (status.ok()) status = stage->Finish();
  done.counts = stage->counts();
  if (!framed && status.ok()) {
    const std::string line = std::string("PrintStream / write: ") + std::strerror(errno);
    std::fprintf(stderr, "%d: %s\n", getpid(), line.c_str());
    status = Status::TryLater(line);
  }
  return status;
}

int RunFilter(int, char** argv, const SystemPaths& paths) {
  const UniqueFd accounting = TakeAccountingDescriptor();
  const ClosedStandardStreams closed = OpenClosedStandardStreams();
  InstallFatalSignalHandlers();
  const ChildReaping reaping;
  InstallSignal(SIGTERM, EndWithChildren);
  // BSD lpd's lprm ends the job with SIGINT, to the filter's whole process
  // group. A filter started with SIGINT ignored keeps ignoring it.
  if (InstallSignal(SIGINT, EndWithChildren) == SIG_IGN) InstallSignal(SIGINT, SIG_IGN);
  Result<std::unique_ptr<AppContext>> loaded = LoadJobContext(argv, paths);
  if (!loaded.ok()) {
    ReportRaw("Filter init failed (vorlep)");
    return static_cast<int>(FilterExit::kDropJob);
  }
  AppContext& context = **loaded;
  Result<PrinterEntry*> entry = SetupJob(context, argv);
  FilterExit status = FilterExit::kDropJob;
  if (entry.ok()) {
    AccountingRecord record;
    record.job = context.job;
    status = PrintJob(context, *entry, closed.output, &record, accounting);
    record.time = std::time(nullptr);
    record.status = status;
    RetireRemovalRecord();
    WriteAccounting(context, record, context.accountingFile, accounting);
  } else {
    ReportRaw("Filter init failed (vorlep)");
  }
  // Also after a failed set-up: a loaded configuration that lost printers
  // is written back either way.
  CloseContext(context);
  return static_cast<int>(status);
}

}  // namespace orvex
