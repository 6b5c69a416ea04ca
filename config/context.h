// The application context: everything one job's run of the filter knows.
//
// A program gets its context from AppContext::Load (or LoadSystem), which
// runs the whole start-up and returns the context only when it is ready;
// otherwise it returns why not, and the partly built context is gone,
// having written nothing back. The context owns the configuration
// document, the selected spooler backend (with its queue records), the
// printer list with each printer's PPD model, the global options and the
// job's identity; callers pass it down by reference. Its end is
// CloseContext: it frees the printers, writes back a changed configuration
// and finalises the backend.
//
// The steps of start-up (ReadConfig, StartFromDocument, StartForQueue) stay
// open for the programs and tests that build a context from a document of
// their own; such a context is ready only when StartFromDocument made it so.
//
// Process-wide things stay outside: the error reporter and the debug flag
// (util/report.h), and the signal handlers, which the program's main road
// installs (util/process_signals.h).
#ifndef ORVEX_CONFIG_CONTEXT_H_
#define ORVEX_CONFIG_CONTEXT_H_

#include <sys/types.h>

#include <forward_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backend/backend.h"
#include "config/config_file.h"
#include "util/job_identity.h"
#include "util/option_list.h"
#include "util/paths.h"
#include "util/report.h"
#include "util/status.h"

namespace orvex {

struct PrinterEntry;

// Which regular file a path named, and how it was: equal stamps mean the
// same file, unchanged. None for a path that names no regular file.
struct FileStamp {
  dev_t device;
  ino_t inode;
  off_t size;
  long long changedSeconds;
  long changedNanoseconds;

  static std::optional<FileStamp> Of(const std::string& path);
  bool operator==(const FileStamp&) const = default;
};

// What start-up is told before it reads the document.
struct StartUpPlan {
  SystemPaths paths;
  // The registry that start-up selects the configured spooler from.
  const BackEnd* const* backends = BuiltInBackEnds();
  // The context's modelQueue.
  std::optional<std::string> modelQueue;
};

struct AppContext {
  // `backends`: the registry that start-up selects the configured spooler
  // from.
  explicit AppContext(SystemPaths paths = SystemPaths(),
                      const BackEnd* const* backends = BuiltInBackEnds());
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;
  ~AppContext();

  // The whole start-up (LoadConfig) from the file at `path`: the context
  // once its backend's Init succeeded, ready, to be ended by CloseContext.
  // Otherwise the failure, whose message is the line start-up reported
  // (Never: the document did not parse, or names no spooler the package
  // has; TryLater: the backend's Init failed, having said why), and the
  // partly built context is freed without writing anything back.
  static Result<std::unique_ptr<AppContext>> Load(const char* path, Reporter reporter, StartUpPlan plan = {});
  // Load from the configuration file, ORVEX_CONFIG or the default of
  // `plan.paths` (ConfigFilePath, config/config_file.h).
  static Result<std::unique_ptr<AppContext>> LoadSystem(Reporter reporter, StartUpPlan plan = {});
  // Start-up for the printers of one queue (StartForQueue) from the
  // configuration file, asking no spooler: the context, which is never
  // ready and so never writes the document back, or the failure (Never: the
  // document did not parse, or names no spooler the package has).
  static Result<std::unique_ptr<AppContext>> LoadForQueue(const char* queue, Reporter reporter,
                                                          StartUpPlan plan = {});

  // Members are destroyed in the reverse of their order here. The printers
  // point at the backend's queue records and into the document, so they are
  // declared after both and go before them (the destructor clears them first
  // all the same, as CloseContext does).

  // Constant after construction.
  const SystemPaths paths;
  const BackEnd* const* const backends;

  // Set before start-up, which reads it (Load takes it from its plan, which
  // the filter fills when the job's arguments name the queue); constant
  // after.
  // The queue the job names, when it is known before start-up: only the
  // printers on that queue get their PPD model at start-up, the others'
  // only when FindPrinter returns them (config/document.h). Unset, every
  // printer's model is built at start-up.
  std::optional<std::string> modelQueue;

  // Set by start-up (ReadConfig, then StartFromDocument or StartForQueue;
  // LoadConfig and Load run both) and constant during the job, except where
  // a member says otherwise. CloseContext, the end of a ready context, clears
  // ready, printers and globalOptions, saves and frees config (the save
  // clears configModified) and releases and frees backend; the others keep
  // their values.
  XmlDocument config;
  // The file the document was read from, and is written back to.
  std::string configPath;
  // The configuration file passed a write-access test at start-up.
  bool configWritable = false;
  // The file as it was before it was read (device, inode, size, change
  // time): a file found otherwise at the write-back is a newer one, which
  // the document read before it must not replace.
  std::optional<FileStamp> configStamp;
  // The document differs from the file: start-up sets it when it drops the
  // printers of queues the spooler does not know; a write-back clears it.
  bool configModified = false;
  // The selected backend; null before selection and after a failed one.
  std::unique_ptr<SpoolerBackEnd> backend;
  // The printers, newest first. Each entry owns its PPD. The list is fixed
  // once start-up has built it, but not its entries: FindPrinter builds a
  // deferred model, and the job marks its printer's options.
  std::forward_list<PrinterEntry> printers;
  // The debug flag while the printers were built; models built later are
  // built under it, so that they say what start-up would have said.
  bool startupDebug = false;
  OptionList globalOptions;
  // The backend's Init succeeded: CloseContext has work to do.
  bool ready = false;

  // The job's, set by its setup after start-up (SetupJob; the pstops
  // program's MarkPrinterForJob sets jobOptionText), read while it prints.
  // Whose job it is, as the spooler's arguments said; an empty field was
  // not given (shown as "(none)").
  JobIdentity job;
  // The spooler's accounting destination, when its arguments named one
  // (their last, not an option): filter/accounting.h.
  std::optional<std::string> accountingFile;
  // Every option string parsed for the job, each followed by one blank.
  std::optional<std::string> jobOptionText;
};

// The configuration file: ORVEX_CONFIG, else the default.
std::string SystemConfigPath(const AppContext& context);
// The part of start-up before the spooler: reporter, document (with its
// stamp and writability), messages. Fails (Never, "Failed to parse XML
// file: <path>", reported untranslated) when the document does not parse.
Status ReadConfig(AppContext& context, const char* path, Reporter reporter);
// The whole start-up into `context`: reporter, document, messages, backend,
// global options, printers. Ok when the backend's Init succeeded (the
// context is then `ready`); otherwise as AppContext::Load says, with the
// context left as far as start-up got.
Status LoadConfig(AppContext& context, const char* path, Reporter reporter);
// The part of start-up that works on the document in `context.config`:
// backend, global options, the backend's Init, printers. It installs
// nothing process-wide but the debug flag, and touches no file itself:
// only the backend's Init and the printers' PPDs read any. Ok when the
// backend's Init succeeded (the context is then `ready`). Fails Never, with
// the fatal message it prints on standard error, when the document names no
// spooler system that the package has a backend for (nothing after the
// selection runs); TryLater when the backend's Init failed (the printers are
// built all the same).
Status StartFromDocument(AppContext& context);
// Start-up for the printers of one queue, asking no spooler: from the
// document in `context.config`, the global options and the debug flag, then
// the printers whose queue attribute is exactly `queue`, their saved
// settings and standard options marked as StartFromDocument marks them
// (BuildQueuePrinters, config/document.h). The context selects no backend
// and is not `ready`, so CloseContext never writes the document back. Fails
// Never, with start-up's fatal message, when the document names no spooler
// system that the package has a backend for: the filter refuses such a
// document.
Status StartForQueue(AppContext& context, const char* queue);
// The end of a context. A ready one frees its printers, saves the document
// when it changed and releases its backend, and is ready no more. A context
// that never became ready (a start-up that failed, StartForQueue's) has
// nothing to write back: closing it, or closing a context twice, does
// nothing.
void CloseContext(AppContext& context);
void SetupMessages(const AppContext& context);

// The system the document names (config/config_file.h).
SpoolerSystem ConfiguredSystem(const AppContext& context);
// The `root` attribute of the document's root element, or null.
const char* RootDir(const AppContext& context);
// "<root>/<relative>"; the root counts as empty when it is not set.
std::string PackagePath(const AppContext& context, std::string_view relative);
// A configuration value read as a yes: its first character is one of
// "1yYtT" ("yes", "true", "1", "T"...); null and "" are no. A PPD's own
// booleans are read by IsPpdTrue (ppd/reader.cc), which takes only "True".
bool IsTrueSetting(const char* text);
// The value of the newest global option named exactly `name`, or null.
const char* GlobalOption(const AppContext& context, const char* name);

}  // namespace orvex

#endif  // ORVEX_CONFIG_CONTEXT_H_
