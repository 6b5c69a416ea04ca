/*
 * Runs start-up and shutdown around one AppContext. ReadConfig parses the document; then either
 * StartFromDocument selects and initialises the backend and builds the printers, or StartForQueue
 * builds one queue's printers with no backend. The Load functions wrap these steps and hand out
 * the context only on success. The steps share the `ready` flag: it is set only after a successful
 * Init, and CloseContext does its work, the write-back included, only when it finds it set.
 */
#include "config/context.h"

#include <libintl.h>
#include <libxml/parser.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "backend/backend.h"
#include "config/document.h"
#include "config/job_options.h"
#include "util/signals.h"
#include "util/subprocess.h"
#include "util/signal_safe.h"

namespace orvex {
namespace {

// The backend for a configured system; kNoBackEnd for one the package has
// none for.
int BackEndFor(SpoolerSystem system) {
  // Every enumerator is listed and there is no default, so a compiler can warn when a new system
  // is added without a choice here.
  switch (system) {
    case SpoolerSystem::kCups: return kCupsBackEnd;
    case SpoolerSystem::kLprng: return kLprngBackEnd;
    case SpoolerSystem::kBsd: return kBsdBackEnd;
    case SpoolerSystem::kNone:
    case SpoolerSystem::kGnu:
    case SpoolerSystem::kPdq: break;
  }
  return kNoBackEnd;
}

// Start-up's end when the document names no spooler the package has a
// backend for: the fatal line on standard error, as the filter always said
// it, and the same line as the failure.
Status NoBackEnd() {
  const char* line = Translate("FATAL: Could not configure the printing system backend!\n");
  std::fputs(line, stderr);
  return Status::Never(line);
}

}  // namespace

std::optional<FileStamp> FileStamp::Of(const std::string& path) {
  struct stat info;
  // stat follows symbolic links, so a link yields the stamp of the file it leads to.
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // A file renamed over the path shows as another inode; ten bytes overwritten in place by ten
  // others show in the change time, though the size stays equal.
  return FileStamp{info.st_dev, info.st_ino, info.st_size, info.st_ctim.tv_sec, info.st_ctim.tv_nsec};
}

AppContext::AppContext(SystemPaths paths, const BackEnd* const* backends)
    : paths(std::move(paths)), backends(backends) {}

// The printers go before the backend that owns their queue records.
AppContext::~AppContext() { printers.clear(); }

std::string SystemConfigPath(const AppContext& context) { return ConfigFilePath(context.paths); }

Result<std::unique_ptr<AppContext>> AppContext::Load(const char* path, Reporter reporter, StartUpPlan plan) {
  auto context = std::make_unique<AppContext>(std::move(plan.paths), plan.backends);
  context->modelQueue = std::move(plan.modelQueue);
  if (Status started = LoadConfig(*context, path, reporter); !started.ok()) return started;
  return context;
}

Result<std::unique_ptr<AppContext>> AppContext::LoadSystem(Reporter reporter, StartUpPlan plan) {
  // Worked out before `plan` is moved into Load, which may leave its paths emptied.
  const std::string path = ConfigFilePath(plan.paths);
  return Load(path.c_str(), reporter, std::move(plan));
}

Result<std::unique_ptr<AppContext>> AppContext::LoadForQueue(const char* queue, Reporter reporter, StartUpPlan plan) {
  const std::string path = ConfigFilePath(plan.paths);
  auto context = std::make_unique<AppContext>(std::move(plan.paths), plan.backends);
  context->modelQueue = std::move(plan.modelQueue);
  if (Status read = ReadConfig(*context, path.c_str(), reporter); !read.ok()) return read;
  if (Status started = StartForQueue(*context, queue); !started.ok()) return started;
  return context;
}

Status LoadConfig(AppContext& context, const char* path, Reporter reporter) {
  Status read = ReadConfig(context, path, reporter);
  return read.ok() ? StartFromDocument(context) : read;
}

Status ReadConfig(AppContext& context, const char* path, Reporter reporter) {
  context.ready = false;
  SetReporter(reporter);

  // Stamped before the parse: if the file is replaced in between, the stamp no longer matches it.
  // Stamped afterwards, it would describe the new file while the document held the old one.
  context.configStamp = FileStamp::Of(path);
  context.config = ReadConfigFile(path, ParserMessages::kShown);
  if (!context.config) {
    ReportRaw("Failed to parse XML file: %s", path);
    return Status::Never(std::string("Failed to parse XML file: ") + path);
  }

  context.configPath = path;
  // Has to follow the parse, because the catalogue directory is built from the document's `root`
  // attribute.
  SetupMessages(context);

  context.configWritable = access(path, W_OK) == 0;
  return Status::Ok();
}

Status StartFromDocument(AppContext& context) {
  context.ready = false;
  context.backend.reset();
  SystemPaths paths = context.paths;
  // context.paths is const, so the default goes into a local copy that only the selection sees.
  if (paths.backendModules.empty()) paths.backendModules = PackagePath(context, "backends");
  context.backend = SpoolerBackEnd::Select(BackEndFor(ConfiguredSystem(context)), paths, context.backends);
  if (!context.backend) return NoBackEnd();

  // Cleared before the printers are built, since dropping printers of unknown queues sets it
  // again; clearing it later would lose that change.
  context.configModified = false;
  ReadGlobalOptions(context);

  // A failed Init does not end start-up here; it is held until the printers are built, then
  // decides `ready` and the status.
  const bool initialised = context.backend->Init() != 0;

  context.startupDebug = IsDebug();
  BuildPrinterList(context);
  for (PrinterEntry& entry : context.printers) MarkStandardOptions(entry);

  // The `debug` option takes effect only after the printers are built. When it is not set,
  // GlobalOption gives null and the flag is turned off, even if it was on before.
  SetDebug(IsTrueSetting(GlobalOption(context, "debug")));
  context.ready = initialised;
  // The backend has reported why its Init failed.
  return initialised ? Status::Ok() : Status::TryLater("The printing system backend could not be initialised");
}

Status StartForQueue(AppContext& context, const char* queue) {
  context.ready = false;
  context.backend.reset();
  // Only asks whether a backend exists and selects none. "gnu" and "pdq" are known names but fail
  // here, like an unknown one.
  if (BackEndFor(ConfiguredSystem(context)) == kNoBackEnd) return NoBackEnd();

  context.configModified = false;
  ReadGlobalOptions(context);

  context.startupDebug = IsDebug();
  BuildQueuePrinters(context, queue);
  for (PrinterEntry& entry : context.printers) MarkStandardOptions(entry);

  SetDebug(IsTrueSetting(GlobalOption(context, "debug")));
  return Status::Ok();
}

void SetupMessages(const AppContext& context) {
  // Locale and text domain belong to the process, so a later context with another root keeps the
  // first one's catalogue directory.
  if (CatalogueReady()) return;
  std::setlocale(LC_ALL, "");
  bindtextdomain("orvex", PackagePath(context, "locale").c_str());
  textdomain("orvex");
  SetCatalogueReady(true);
}

SpoolerSystem ConfiguredSystem(const AppContext& context) { return ConfiguredSpoolerSystem(context.config.get()); }

const char* RootDir(const AppContext& context) { return RootAttribute(context.config.get(), "root"); }

std::string PackagePath(const AppContext& context, std::string_view relative) {
  const char* root = RootDir(context);
  std::string path = root ? root : "";
  // Root "/opt/x" and "locale" give "/opt/x/locale"; with no root the result is "/locale".
  path.push_back('/');
  path.append(relative);
  return path;
}

// strchr also finds the terminating null, so without the test for '\0' an empty text would count
// as a yes. "Yes" is true, "on" is not.
bool IsTrueSetting(const char* text) { return text && text[0] != '\0' && std::strchr("1yYtT", text[0]); }

const char* GlobalOption(const AppContext& context, const char* name) {
  return OptionListFind(&context.globalOptions, name);
}

void CloseContext(AppContext& context) {
  if (!context.ready) return;
  context.ready = false;
  // The order matters: the printers point into the document and the backend's records, so they go
  // first, and the save needs the document, so it comes before the reset.
  context.printers.clear();
  context.globalOptions.clear();
  SaveConfig(context);
  context.config.reset();
  xmlCleanupParser();
  if (context.backend) context.backend->Release();
  context.backend.reset();
}

}  // namespace orvex
