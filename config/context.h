// The process-wide application context and start-up.
//
// One job, one process: the context is a single static record filled by
// LoadConfig before any job data is read. It owns the configuration
// document, the printer list and the global options. The error reporter and
// the debug flag live in util/report.h so that every layer can reach them;
// the selected backend lives in backend/backend.h.
//
// LoadConfig installs the reporter and the signal handlers, parses the
// document, sets up the message catalogue, selects and initialises the
// backend, builds the printer list and, when the backend is ready,
// registers CloseContext with atexit.
#ifndef ORVEX_CONFIG_CONTEXT_H_
#define ORVEX_CONFIG_CONTEXT_H_

#include <libxml/tree.h>

#include <forward_list>
#include <string>

#include "util/option_list.h"
#include "util/report.h"

namespace orvex {

struct PrinterEntry;

struct AppContext {
  xmlDoc* config = nullptr;
  // The file the document was read from, and is written back to.
  std::string configPath;
  int configModified = 0;
  int configWritable = 0;
  // The printers, newest first. Each entry owns its PPD.
  std::forward_list<PrinterEntry> printers;
  int printerCount = 0;
  OptionList globalOptions;
  // The job's identity points into the argument vector.
  const char* jobUser = "(none)";
  const char* jobId = "(none)";
  const char* jobName = "(none)";
  // Every option string parsed for the job, each followed by one blank.
  std::optional<std::string> jobOptionText;
};

AppContext& Context();

// Reads the document named by ORVEX_CONFIG (or "/etc/orvexprint.cfg").
int LoadSystemConfig(Reporter reporter);
// Non-zero when the backend's Init succeeded.
int LoadConfig(const char* path, Reporter reporter);
// The exit handler: frees the printers, saves the document when it changed,
// releases the backend.
void CloseContext();
void SetupMessages();

// 1 cups, 2 lprng, 3 bsd, 4 gnu, 5 pdq; 0 without a document or `system`.
int ConfiguredSystem();
// The `root` attribute of the document's root element, or null.
const char* RootDir();
int IsTrue(const char* text);
int IsConfigWritable();
// The value of the newest global option named exactly `name`, or null.
const char* GlobalOption(const char* name);

void OnFatalSignal(int signal);
void OnChildExit(int signal);

// Frees everything and returns the context to its initial state, without
// saving. For tests that load several configurations in one process.
void ResetContextForTesting();

}  // namespace orvex

#endif  // ORVEX_CONFIG_CONTEXT_H_
