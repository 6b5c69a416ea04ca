// The application context: everything one job's run of the filter knows.
//
// An AppContext is made empty and filled by LoadConfig, which the filter's
// entry runs once before any job data is read. The context owns the
// configuration document, the selected spooler backend (with its queue
// records), the printer list with each printer's PPD model, the global
// options and the job's identity; callers pass it down by reference. Its
// end is CloseContext, which the filter calls itself after a successful
// load: it frees the printers, writes back a changed configuration and
// finalises the backend.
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

struct AppContext {
  // `backends`: the registry that start-up selects the configured spooler
  // from.
  explicit AppContext(SystemPaths paths = SystemPaths(),
                      const BackEnd* const* backends = BuiltInBackEnds());
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;
  ~AppContext();

  // Members are destroyed in the reverse of their order here. The printers
  // point at the backend's queue records and into the document, so they are
  // declared after both and go before them (the destructor clears them first
  // all the same, as CloseContext does).

  // Constant after construction.
  const SystemPaths paths;
  const BackEnd* const* const backends;

  // Set by the caller before start-up, which reads it (SetupJob, when the
  // job's arguments name the queue); constant after.
  // The queue the job names, when it is known before start-up: only the
  // printers on that queue get their PPD model at start-up, the others'
  // only when FindPrinter returns them (config/document.h). Unset, every
  // printer's model is built at start-up.
  std::optional<std::string> modelQueue;

  // Set by start-up (ReadConfig, then StartFromDocument or StartForQueue;
  // LoadConfig runs both) and constant during the job, except where a member
  // says otherwise. CloseContext, the end of a ready context, clears ready,
  // printers and globalOptions, saves and frees config (the save clears
  // configModified) and releases and frees backend; the others keep their
  // values.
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
// Loads the document named by SystemConfigPath.
int LoadSystemConfig(AppContext& context, Reporter reporter);
// The part of start-up before the spooler: reporter, document (with its
// stamp and writability), messages. Non-zero when the document was parsed.
int ReadConfig(AppContext& context, const char* path, Reporter reporter);
// The whole start-up: reporter, document, messages, backend, global
// options, printers. Non-zero when the backend's Init
// succeeded (the context is then `ready`).
int LoadConfig(AppContext& context, const char* path, Reporter reporter);
// The part of start-up that works on the document in `context.config`:
// backend, global options, the backend's Init, printers. It installs
// nothing process-wide but the debug flag, and touches no file itself:
// only the backend's Init and the printers' PPDs read any. Non-zero when
// the backend's Init succeeded (the context is then `ready`).
int StartFromDocument(AppContext& context);
// Start-up for the printers of one queue, asking no spooler: from the
// document in `context.config`, the global options and the debug flag, then
// the printers whose queue attribute is exactly `queue`, their saved
// settings and standard options marked as StartFromDocument marks them
// (BuildQueuePrinters, config/document.h). The context selects no backend
// and is not `ready`, so CloseContext never writes the document back. 0,
// with start-up's fatal message, when the document names no spooler system
// that the package has a backend for: the filter refuses such a document.
int StartForQueue(AppContext& context, const char* queue);
// The end of a ready context: frees the printers, saves the document when
// it changed, releases the backend. Nothing for a context that is not
// ready, whose configuration must not be written back.
void CloseContext(AppContext& context);
void SetupMessages(const AppContext& context);

// The system the document names (config/config_file.h).
SpoolerSystem ConfiguredSystem(const AppContext& context);
// The `root` attribute of the document's root element, or null.
const char* RootDir(const AppContext& context);
// "<root>/<relative>"; the root counts as empty when it is not set.
std::string PackagePath(const AppContext& context, std::string_view relative);
int IsTrue(const char* text);
// The value of the newest global option named exactly `name`, or null.
const char* GlobalOption(const AppContext& context, const char* name);

}  // namespace orvex

#endif  // ORVEX_CONFIG_CONTEXT_H_
