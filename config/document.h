// The configuration document's printers and the lookups on them.
//
// PrinterEntry records are built at start-up, one per `printer` element whose
// queue the backend knows, newest first; each owns its PPD model. The queue
// record belongs to the backend, or, for printers loaded without a backend,
// to an entry: the printers of one queue share the record of the oldest.
//
// With the context's modelQueue set, a printer on another queue whose PPD
// loads keeps no model (`modelDeferred`); start-up settles its warning from
// config/ppd_verdicts.h. FindPrinter builds a deferred printer's model, and
// those of every printer sharing its queue record, in document order with
// start-up's debug flag, so that the entry it returns is the one a full
// start-up would have made.
#ifndef ORVEX_CONFIG_DOCUMENT_H_
#define ORVEX_CONFIG_DOCUMENT_H_

#include <libxml/tree.h>

#include <memory>
#include <string>

#include "backend/backend.h"
#include "ppd/ppd.h"

namespace orvex {

struct AppContext;

struct PrinterEntry {
  xmlNode* configNode = nullptr;
  std::string queue;
  std::string ppdPath;
  std::unique_ptr<PpdFile> ppd;
  // The PPD loads, but its model waits for FindPrinter.
  bool modelDeferred = false;
  QueueRecord* queueRecord = nullptr;
  // The record of a printer that no backend knows; queueRecord points here,
  // or at the record of an older printer on the same queue.
  std::unique_ptr<QueueRecord> ownRecord;
};

// Start-up steps: the global options (handed to the backend's SetOption) and
// the printer list.
void ReadGlobalOptions(AppContext& context);
void BuildPrinterList(AppContext& context);
// The printer list of a start-up without a backend (StartForQueue): only
// the printers whose queue attribute is exactly `queue`, each with its
// saved settings; they share one queue record, as the printers of one
// spooler queue do, and nothing is removed from the document.
void BuildQueuePrinters(AppContext& context, const char* queue);

// What UpdatePpdCache found and did.
struct PpdCacheUpdate {
  int ppdFiles = 0;
  int unloadable = 0;
  // The cache now holds a verdict for every file.
  bool saved = false;
};
// Settles, for every printer element of the loaded document, whether its PPD
// loads, and stores the verdicts in the package's cache (config/ppd_verdicts.h).
// Needs only the document, no backend. For the administrator: only the
// owner of the package root may write the cache, and jobs run as the
// spooler's user.
PpdCacheUpdate UpdatePpdCache(AppContext& context);

// Writes the document back to the file it was loaded from when it was
// modified. The file is replaced atomically and keeps its owner and
// permissions; a file that changed since it was read is left alone ("The
// configuration file %s changed while the job ran: it is left as it is
// now").
void SaveConfig(AppContext& context);

// The newest printer on queue `name`, its model built. Printers built
// without a backend answer to their queue attribute exactly.
PrinterEntry* FindPrinter(AppContext& context, const char* name);
// The marked PPD choice of option `name`, else the queue option.
const char* PrinterOption(PrinterEntry* entry, const char* name);
const char* QueueOption(PrinterEntry* entry, const char* name);
// An attribute of the printer's element, or null. The text stays valid
// until the next call.
const char* PrinterAttr(PrinterEntry* entry, const char* name);
QueueRecord* PrinterRecord(PrinterEntry* entry);
// "<none>" for a null entry.
const char* PrinterQueue(PrinterEntry* entry);
PpdFile* PrinterPpd(PrinterEntry* entry);

}  // namespace orvex

#endif  // ORVEX_CONFIG_DOCUMENT_H_
