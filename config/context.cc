#include "config/context.h"

#include <libintl.h>
#include <libxml/parser.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "backend/backend.h"
#include "config/document.h"
#include "config/job_options.h"
#include "util/exec.h"
#include "util/signal_safe.h"

namespace orvex {
namespace {

AppContext g_context;
bool g_exit_handler_registered = false;

// The document's root element attribute `name`, or null. The text belongs to
// the document.
const char* RootAttribute(const char* name) {
  if (!g_context.config) return nullptr;
  xmlNode* root = xmlDocGetRootElement(g_context.config);
  if (!root) return nullptr;
  xmlAttr* attr = xmlHasProp(root, reinterpret_cast<const xmlChar*>(name));
  if (!attr || !attr->children || !attr->children->content) return nullptr;
  return reinterpret_cast<const char*>(attr->children->content);
}

void FreeContext() {
  g_context.printers.clear();
  g_context.printerCount = 0;
  g_context.globalOptions.clear();
}

}  // namespace

AppContext& Context() { return g_context; }

int LoadSystemConfig(Reporter reporter) {
  const char* name = std::getenv("ORVEX_CONFIG");
  char path[4096];
  std::snprintf(path, sizeof path, "%s", name ? name : "/etc/orvexprint.cfg");
  return LoadConfig(path, reporter);
}

int LoadConfig(const char* path, Reporter reporter) {
  SetReporter(reporter);

  PrepareStackDump();
  for (int signal : {SIGABRT, SIGSEGV, SIGILL, SIGBUS, SIGFPE}) InstallSignal(signal, OnFatalSignal);
  InstallSignal(SIGCHLD, OnChildExit);

  g_context.config = xmlParseFile(path);
  if (!g_context.config) {
    ReportRaw("Failed to parse XML file: %s", path);
    return 0;
  }

  g_context.configPath = path;
  SetupMessages();

  g_context.configWritable = access(path, W_OK) == 0 ? 1 : 0;
  g_context.printerCount = 0;

  const BackEnd* backend = SelectBackEnd(ConfiguredSystem());
  if (!backend) {
    std::fputs(Translate("FATAL: Could not configure the printing system backend!\n"), stderr);
    return 0;
  }

  g_context.configModified = 0;
  ReadGlobalOptions();

  int ready = backend->Init ? backend->Init() : 0;

  BuildPrinterList();
  for (PrinterEntry& entry : g_context.printers) MarkStandardOptions(entry.queueRecord);

  SetDebug(IsTrue(GlobalOption("debug")));

  if (ready && !g_exit_handler_registered) {
    std::atexit(CloseContext);
    g_exit_handler_registered = true;
  }
  return ready;
}

void SetupMessages() {
  if (CatalogueReady()) return;
  std::setlocale(LC_ALL, "");
  char directory[4096];
  std::snprintf(directory, sizeof directory, "%s/locale", RootDir() ? RootDir() : "");
  bindtextdomain("orvex", directory);
  textdomain("orvex");
  SetCatalogueReady(true);
}

int ConfiguredSystem() {
  const char* system = RootAttribute("system");
  if (!system) return 0;
  static const char* const kSystems[] = {"cups", "lprng", "bsd", "gnu", "pdq"};
  for (int id = 1; id <= 5; ++id) {
    if (strcasecmp(system, kSystems[id - 1]) == 0) return id;
  }
  return 0;
}

const char* RootDir() { return RootAttribute("root"); }

int IsTrue(const char* text) {
  return text && text[0] != '\0' && std::strchr("1yYtT", text[0]) ? 1 : 0;
}

int IsConfigWritable() { return g_context.configWritable; }

const char* GlobalOption(const char* name) { return OptionListFind(&g_context.globalOptions, name); }

void CloseContext() {
  FreeContext();
  SaveConfig();
  if (g_context.config) {
    xmlFreeDoc(g_context.config);
    g_context.config = nullptr;
  }
  xmlCleanupParser();
  ReleaseBackEnd();
}

// The handler may interrupt stdio or malloc, so it writes with write(2) and
// ends with _exit: nothing that could take a lock or run exit handlers.
void OnFatalSignal(int signal) {
  SafeWriter(2).Text("Caught fatal signal ").Int(signal).Text("!! Aborting.\n");
  DumpStack();
  _exit(100 + signal);
}

// Reaps every child that has ended, without ever blocking: a blocking wait
// here would wait for the I/O program, which waits for the end of its input,
// which the interrupted filter can then never close.
void OnChildExit(int) {
  int saved_errno = errno;
  for (;;) {
    int status = 0;
    pid_t child = waitpid(-1, &status, WNOHANG);
    if (child == 0) break;
    if (child < 0) {
      if (errno == EINTR) continue;
      if (errno != ECHILD) SafeWriteError("wait", errno);
      break;
    }
    NoteChildExit(child, status);
    if (IsDebug()) {
      SafeWriter out(2);
      if (WIFSIGNALED(status)) {
        out.Text("Child ").Int(child).Text(" died with signal ").Int(WTERMSIG(status)).Text("\n");
      } else {
        out.Text("Child ").Int(child).Text(" exited with value ").Int(WEXITSTATUS(status)).Text("\n");
      }
    }
  }
  errno = saved_errno;
}

void ResetContextForTesting() {
  FreeContext();
  if (g_context.config) xmlFreeDoc(g_context.config);
  g_context = AppContext();
  ReleaseBackEnd();
  SetDebug(false);
  SetReporter(nullptr);
}

}  // namespace orvex
