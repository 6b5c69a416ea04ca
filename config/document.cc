#include "config/document.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/context.h"
#include "config/job_options.h"
#include "config/ppd_verdicts.h"
#include "util/atomic_file.h"
#include "util/option_list.h"
#include "util/report.h"

namespace orvex {
namespace {

bool NameIs(const xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

bool NameIsCaseless(const xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && strcasecmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// The attribute's text as stored in the document, or null. Valid as long as
// the element is.
const char* Attribute(const xmlNode* node, const char* name) {
  xmlAttr* attr = xmlHasProp(const_cast<xmlNode*>(node), reinterpret_cast<const xmlChar*>(name));
  if (!attr) return nullptr;
  if (!attr->children || !attr->children->content) return "";
  return reinterpret_cast<const char*>(attr->children->content);
}

xmlNode* RootElement(const AppContext& context) {
  return context.config ? xmlDocGetRootElement(context.config.get()) : nullptr;
}

std::string ResolvePpdPath(const AppContext& context, const char* ppd) {
  if (ppd[0] == '/') return ppd;
  return PackagePath(context, ppd);
}

// Loads the printer's PPD and applies its saved settings: PPD options are
// marked, everything else waits in the queue option list.
void ApplySavedSettings(const AppContext& context, PrinterEntry& entry) {
  const char* ppd = Attribute(entry.configNode, "ppd");
  if (ppd) {
    entry.ppdPath = ResolvePpdPath(context, ppd);
    Result<std::unique_ptr<PpdFile>> loaded = LoadPrinterPpd(entry.ppdPath);
    entry.ppd = loaded.ok() ? std::move(loaded).value() : nullptr;
  }
  if (!entry.ppd) {
    Report("Warning: Unable to load PPD file for printer %s", entry.queue.c_str());
    return;
  }
  MarkPpdDefaults(entry.ppd.get());
  for (xmlNode* child = entry.configNode->children; child; child = child->next) {
    if (!NameIsCaseless(child, "option")) continue;
    const char* name = Attribute(child, "name");
    const char* value = Attribute(child, "value");
    if (!name || !value) continue;
    if (FindPpdOption(entry.ppd.get(), name)) {
      MarkPpdOption(entry.ppd.get(), name, value, 1);
    } else {
      OptionListAdd(&entry.queueRecord->options, name, value);
    }
  }
}

// Settles a printer's warning without building its model when its PPD
// loads.
void CheckSavedSettings(const AppContext& context, PrinterEntry& entry, PpdVerdicts& verdicts) {
  const char* ppd = Attribute(entry.configNode, "ppd");
  if (ppd) {
    entry.ppdPath = ResolvePpdPath(context, ppd);
    entry.modelDeferred = verdicts.Loads(entry.ppdPath);
  }
  if (!entry.modelDeferred) Report("Warning: Unable to load PPD file for printer %s", entry.queue.c_str());
}

bool BuildsModelAtStartUp(const AppContext& context, const PrinterEntry& entry) {
  return !context.modelQueue || context.backend->CompareQueueName(entry.queueRecord, context.modelQueue->c_str()) == 0;
}

// Builds the deferred models of the printers on `record` as start-up would
// have: saved settings in document order, then the standard options.
void BuildDeferredModels(AppContext& context, QueueRecord* record) {
  std::vector<PrinterEntry*> sharing;
  for (PrinterEntry& entry : context.printers) {
    if (entry.queueRecord == record && entry.modelDeferred) sharing.push_back(&entry);
  }
  if (sharing.empty()) return;
  const bool debug = IsDebug();
  SetDebug(context.startupDebug);
  for (auto it = sharing.rbegin(); it != sharing.rend(); ++it) {
    (*it)->modelDeferred = false;
    ApplySavedSettings(context, **it);
  }
  for (PrinterEntry* entry : sharing) MarkStandardOptions(*entry);
  SetDebug(debug);
}

// Replaces the file at `path` with the document, whole or not at all. A new
// file is readable by its owner only, since it may hold the CUPS password.
bool WriteDocumentAtomically(xmlDoc* doc, const std::string& path) {
  xmlChar* text = nullptr;
  int size = 0;
  xmlDocDumpMemory(doc, &text, &size);
  if (!text) return false;
  const std::string bytes(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
  xmlFree(text);
  return ReplaceFile(path, bytes, 0600).ok();
}

}  // namespace

void ReadGlobalOptions(AppContext& context) {
  xmlNode* root = RootElement(context);
  if (!root) return;
  for (xmlNode* child = root->children; child; child = child->next) {
    if (!NameIs(child, "option")) continue;
    const char* name = Attribute(child, "name");
    if (!name) continue;
    const char* value = Attribute(child, "value");
    OptionListAdd(&context.globalOptions, name,
                  value ? std::optional<std::string_view>(value) : std::nullopt);
    if (context.backend) context.backend->SetOption(name, value);
  }
}

void BuildPrinterList(AppContext& context) {
  xmlNode* root = RootElement(context);
  if (!root || !context.backend) return;

  // A spooler whose queue list could not be read answers "unknown" for every
  // printer; dropping them all would erase every saved setting because of a
  // momentary failure. So elements are removed from the file only when the
  // backend knew at least one configured queue.
  std::optional<PpdVerdicts> verdicts;
  int dropped = 0;
  bool any_known = false;
  xmlNode* next = nullptr;
  for (xmlNode* child = root->children; child; child = next) {
    next = child->next;
    if (!NameIs(child, "printer")) continue;
    // An element without a queue names nothing the spooler could know; it
    // is left in the file untouched.
    const char* queue = Attribute(child, "queue");
    if (!queue) continue;
    QueueRecord* record = context.backend->FindQueue(queue);
    if (!record) {
      xmlUnlinkNode(child);
      xmlFreeNode(child);
      ++dropped;
      continue;
    }
    any_known = true;
    PrinterEntry& entry = context.printers.emplace_front();
    entry.configNode = child;
    entry.queue = queue;
    entry.queueRecord = record;
    if (BuildsModelAtStartUp(context, entry)) {
      ApplySavedSettings(context, entry);
    } else {
      if (!verdicts) verdicts.emplace(RootDir(context) ? RootDir(context) : "");
      CheckSavedSettings(context, entry, *verdicts);
    }
  }
  if (verdicts) verdicts->Save();
  if (dropped > 0 && any_known && context.configWritable) context.configModified = true;
}

void BuildQueuePrinters(AppContext& context, const char* queue) {
  xmlNode* root = RootElement(context);
  if (!root) return;
  QueueRecord* record = nullptr;
  for (xmlNode* child = root->children; child; child = child->next) {
    if (!NameIs(child, "printer")) continue;
    const char* name = Attribute(child, "queue");
    if (!name || std::strcmp(name, queue) != 0) continue;
    PrinterEntry& entry = context.printers.emplace_front();
    entry.configNode = child;
    entry.queue = name;
    if (!record) {
      entry.ownRecord = std::make_unique<QueueRecord>();
      record = entry.ownRecord.get();
    }
    entry.queueRecord = record;
    ApplySavedSettings(context, entry);
  }
}

PpdCacheUpdate UpdatePpdCache(AppContext& context) {
  PpdCacheUpdate update;
  xmlNode* root = RootElement(context);
  if (!root) return update;
  PpdVerdicts verdicts(RootDir(context) ? RootDir(context) : "");
  for (xmlNode* child = root->children; child; child = child->next) {
    if (!NameIs(child, "printer")) continue;
    const char* ppd = Attribute(child, "ppd");
    if (!ppd) continue;
    ++update.ppdFiles;
    if (!verdicts.Loads(ResolvePpdPath(context, ppd))) ++update.unloadable;
  }
  update.saved = verdicts.Save();
  return update;
}

void SaveConfig(AppContext& context) {
  if (!context.configModified || !context.config) return;
  // Someone saved another configuration since it was read: that one stays.
  // Where no file is left to keep, the write goes ahead (and says so when
  // it fails).
  const std::optional<FileStamp> now = FileStamp::Of(context.configPath);
  if (now && now != context.configStamp) {
    Report("The configuration file %s changed while the job ran: it is left as it is now",
           context.configPath.c_str());
    return;
  }
  if (!WriteDocumentAtomically(context.config.get(), context.configPath)) {
    Report("Unable to save global configuration file.");
    return;
  }
  context.configModified = false;
}

PrinterEntry* FindPrinter(AppContext& context, const char* name) {
  if (!name) return nullptr;
  for (PrinterEntry& entry : context.printers) {
    const bool answers = context.backend ? context.backend->CompareQueueName(entry.queueRecord, name) == 0
                                         : entry.queue == name;
    if (!answers) continue;
    // The entry found may have no model to build while an older one on the
    // same record does, whose saved settings reach this record's options.
    BuildDeferredModels(context, entry.queueRecord);
    return &entry;
  }
  return nullptr;
}

const char* PrinterOption(PrinterEntry* entry, const char* name) {
  if (!entry) return nullptr;
  if (entry->ppd) {
    if (PpdChoice* choice = MarkedPpdChoice(entry->ppd.get(), name)) return choice->name.c_str();
  }
  return QueueOption(entry, name);
}

const char* QueueOption(PrinterEntry* entry, const char* name) {
  if (!entry || !entry->queueRecord) return nullptr;
  return OptionListFind(&entry->queueRecord->options, name);
}

const char* PrinterAttr(PrinterEntry* entry, const char* name) {
  if (!entry || !entry->configNode) return nullptr;
  return Attribute(entry->configNode, name);
}

QueueRecord* PrinterRecord(PrinterEntry* entry) { return entry ? entry->queueRecord : nullptr; }
const char* PrinterQueue(PrinterEntry* entry) { return entry ? entry->queue.c_str() : "<none>"; }
PpdFile* PrinterPpd(PrinterEntry* entry) { return entry ? entry->ppd.get() : nullptr; }

}  // namespace orvex
