// Where the PostScript stage meets the package's configuration: it finds
// the job's printer, marks its PPD exactly as the filter marks it for the
// same job, and turns the marks and the job's options into StageSettings.
//
// The marking is the filter's own code: start-up from the configuration
// document (ORVEX_CONFIG, else /etc/orvexprint.cfg) marks the defaults and
// the printer's saved settings, then the job's option text goes through
// ParseOptionString and MarkStandardOptions. One mark is the stage's own:
// the bare word "collate", which the option parser keeps out of the PPD,
// marks the PPD's Collate option True so that the printer collates, and so
// does multiple-document-handling. A Collate True that the PPD's
// constraints rule out, whoever marked it, is marked False again and the
// stage repeats the pages instead. The stage starts up for the job's queue
// alone and selects no spooler backend (StartForQueue), so it never waits
// for a print server and never changes the document.
#ifndef ORVEX_PROGRAMS_PSTOPS_PRINTER_SETTINGS_H_
#define ORVEX_PROGRAMS_PSTOPS_PRINTER_SETTINGS_H_

#include <memory>

#include "config/context.h"
#include "config/document.h"
#include "programs/pstops/rewriter.h"
#include "util/status.h"

namespace orvex::pstops {

// The stage's arguments that concern the printer.
struct StageJob {
  const char* queue = "";
  const char* copies = "1";
  const char* optionText = "";
};

// The printer of a job's queue, marked for the job, and the context that
// owns it: loaded for that queue alone, asking no spooler.
struct MarkedPrinter {
  std::unique_ptr<AppContext> context;
  PrinterEntry* entry = nullptr;
};

// Loads the configuration for `job.queue` and marks its printer for the
// job. Every failure here is Never: the job as configured cannot be set up.
Result<MarkedPrinter> MarkPrinterForJob(const StageJob& job);

// The settings for a printer marked by MarkPrinterForJob: the marked
// choices' code per section in order-dependency order (ExitServer and
// JCLSetup code excepted: the one needs the printer's password, the other
// is the filter's), copies and collation, the page options, the marked
// page size's printable area, and the first sheet's source
// (AP_FIRSTPAGE_InputSlot, AP_FIRSTPAGE_ManualFeed; a choice the PPD lacks
// is reported on standard error and left out).
Result<StageSettings> SettingsForPrinter(PrinterEntry* entry, const char* copies);

// MarkPrinterForJob, then SettingsForPrinter. The settings are values of
// their own: the context that marked the printer ends here.
Result<StageSettings> LoadStageSettings(const StageJob& job);

}  // namespace orvex::pstops

#endif  // ORVEX_PROGRAMS_PSTOPS_PRINTER_SETTINGS_H_
