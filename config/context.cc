#include "config/context.h"

#include <libintl.h>
#include <libxml/parser.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "backend/backend.h"
#include "config/document.h"
#include "config/job_options.h"
#include "util/signals.h"
#include "util/subprocess.h"
#include "util/signal_safe.h"

namespace orvex {
namespace {

// Parser options for every configuration document: none, so that entities
// stay unexpanded and no DTD is fetched.
constexpr int kParseOptions = 0;

// The document's root element attribute `name`, or null. The text belongs to
// the document.
const char* RootAttribute(const AppContext& context, const char* name) {
  if (!context.config) return nullptr;
  xmlNode* root = xmlDocGetRootElement(context.config.get());
  if (!root) return nullptr;
  xmlAttr* attr = xmlHasProp(root, reinterpret_cast<const xmlChar*>(name));
  if (!attr || !attr->children || !attr->children->content) return nullptr;
  return reinterpret_cast<const char*>(attr->children->content);
}

}  // namespace

std::optional<FileStamp> FileStamp::Of(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return FileStamp{info.st_dev, info.st_ino, info.st_size, info.st_ctim.tv_sec, info.st_ctim.tv_nsec};
}

AppContext::AppContext(SystemPaths paths, const BackEnd* const* backends)
    : paths(std::move(paths)), backends(backends) {}

// The printers go before the backend that owns their queue records.
AppContext::~AppContext() { printers.clear(); }

std::string SystemConfigPath(const AppContext& context) {
  const char* name = std::getenv("ORVEX_CONFIG");
  return name ? name : context.paths.defaultConfig;
}

int LoadSystemConfig(AppContext& context, Reporter reporter) {
  return LoadConfig(context, SystemConfigPath(context).c_str(), reporter);
}

int LoadConfig(AppContext& context, const char* path, Reporter reporter) {
  return ReadConfig(context, path, reporter) ? StartFromDocument(context) : 0;
}

int ReadConfig(AppContext& context, const char* path, Reporter reporter) {
  context.ready = false;
  SetReporter(reporter);

  context.configStamp = FileStamp::Of(path);
  context.config.reset(xmlReadFile(path, nullptr, kParseOptions));
  if (!context.config) {
    ReportRaw("Failed to parse XML file: %s", path);
    return 0;
  }

  context.configPath = path;
  SetupMessages(context);

  context.configWritable = access(path, W_OK) == 0;
  return 1;
}

XmlDocument ParseConfigText(std::string_view text) {
  if (text.size() > static_cast<size_t>(INT_MAX)) return nullptr;
  return XmlDocument(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, kParseOptions));
}

int StartFromDocument(AppContext& context) {
  context.ready = false;
  context.backend.reset();
  SystemPaths paths = context.paths;
  if (paths.backendModules.empty()) paths.backendModules = PackagePath(context, "backends");
  context.backend = SpoolerBackEnd::Select(ConfiguredSystem(context), paths, context.backends);
  if (!context.backend) {
    std::fputs(Translate("FATAL: Could not configure the printing system backend!\n"), stderr);
    return 0;
  }

  context.configModified = false;
  ReadGlobalOptions(context);

  int ready = context.backend->Init();

  context.startupDebug = IsDebug();
  BuildPrinterList(context);
  for (PrinterEntry& entry : context.printers) MarkStandardOptions(entry);

  SetDebug(IsTrue(GlobalOption(context, "debug")));
  context.ready = ready != 0;
  return ready;
}

int StartForQueue(AppContext& context, const char* queue) {
  context.ready = false;
  context.backend.reset();
  const int system = ConfiguredSystem(context);
  if (system != kCupsBackEnd && system != kLprngBackEnd && system != kBsdBackEnd) {
    std::fputs(Translate("FATAL: Could not configure the printing system backend!\n"), stderr);
    return 0;
  }

  context.configModified = false;
  ReadGlobalOptions(context);

  context.startupDebug = IsDebug();
  BuildQueuePrinters(context, queue);
  for (PrinterEntry& entry : context.printers) MarkStandardOptions(entry);

  SetDebug(IsTrue(GlobalOption(context, "debug")));
  return 1;
}

void SetupMessages(const AppContext& context) {
  if (CatalogueReady()) return;
  std::setlocale(LC_ALL, "");
  bindtextdomain("orvex", PackagePath(context, "locale").c_str());
  textdomain("orvex");
  SetCatalogueReady(true);
}

int ConfiguredSystem(const AppContext& context) {
  const char* system = RootAttribute(context, "system");
  if (!system) return 0;
  static const char* const kSystems[] = {"cups", "lprng", "bsd", "gnu", "pdq"};
  for (int id = 1; id <= 5; ++id) {
    if (strcasecmp(system, kSystems[id - 1]) == 0) return id;
  }
  return 0;
}

const char* RootDir(const AppContext& context) { return RootAttribute(context, "root"); }

std::string PackagePath(const AppContext& context, std::string_view relative) {
  const char* root = RootDir(context);
  std::string path = root ? root : "";
  path.push_back('/');
  path.append(relative);
  return path;
}

int IsTrue(const char* text) {
  return text && text[0] != '\0' && std::strchr("1yYtT", text[0]) ? 1 : 0;
}

const char* GlobalOption(const AppContext& context, const char* name) {
  return OptionListFind(&context.globalOptions, name);
}

void CloseContext(AppContext& context) {
  if (!context.ready) return;
  context.ready = false;
  context.printers.clear();
  context.globalOptions.clear();
  SaveConfig(context);
  context.config.reset();
  xmlCleanupParser();
  if (context.backend) context.backend->Release();
  context.backend.reset();
}

}  // namespace orvex
