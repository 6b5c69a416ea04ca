#include "programs/pstops/printer_settings.h"

#include <strings.h>

#include <charconv>
#include <cstdio>
#include <string>

#include "config/context.h"
#include "config/job_options.h"
#include "ppd/ppd.h"

namespace orvex::pstops {
namespace {

// Start-up's reports (a printer whose PPD is missing) were the filter's to
// make, and it made them moments ago; the stage
// says what stops it in its own words.
void Quiet(const char*, ...) {}

bool IsOff(const std::string& choice) {
  for (const char* off : {"None", "Off", "False"}) {
    if (strcasecmp(choice.c_str(), off) == 0) return true;
  }
  return false;
}

bool HasCode(const PpdChoice* choice) {
  return choice->code && choice->code->find_first_not_of(" \t\r\n") != std::string_view::npos;
}

// The code of a marked choice. PPD files with translations carry lines
// such as *fr.Duplex DuplexNoTumble/...: "" inside the option's block; the
// reader keeps them as further choices of the same name and no code, and
// marking may pick one of them. The choice's code is then that of the
// first choice of the same name that has any.
const PpdChoice* ChoiceWithCode(const PpdChoice* marked) {
  if (HasCode(marked)) return marked;
  for (const PpdChoice& choice : marked->option->choices) {
    if (choice.name == marked->name && HasCode(&choice)) return &choice;
  }
  return nullptr;
}

std::string Number(float value) {
  char text[32];
  auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : "0";
}

std::vector<Feature> Features(PpdFile* ppd, std::initializer_list<PpdSection> sections) {
  std::vector<Feature> features;
  for (const PpdChoice* marked : CollectFeatures(ppd, sections)) {
    const PpdChoice* choice = ChoiceWithCode(marked);
    if (!choice) continue;
    const std::string& keyword = choice->option->keyword;
    if (keyword == "PageSize" && choice->name == "Custom") {
      // The custom size code takes width, height, the two offsets and the
      // orientation from the stack.
      const PpdSize* size = FindPpdSize(ppd, "Custom");
      if (!size) continue;
      features.push_back({"CustomPageSize", "True",
                          Number(size->width) + " " + Number(size->length) + " 0 0 0\n" + std::string(*choice->code)});
      continue;
    }
    features.push_back({keyword, choice->name, std::string(*choice->code)});
  }
  return features;
}

bool MarkedOn(PpdFile* ppd, const char* keyword) {
  const PpdChoice* choice = MarkedPpdChoice(ppd, keyword);
  return choice && !IsOff(choice->name);
}

}  // namespace

std::variant<PrinterEntry*, StageError> MarkPrinterForJob(AppContext& context, const StageJob& job) {
  // Only the job's queue matters here: the stage builds no other printer,
  // and asks no spooler which queues exist.
  if (!ReadConfig(context, SystemConfigPath(context).c_str(), Quiet).ok() ||
      !StartForQueue(context, job.queue).ok()) {
    return StageError{"the configuration could not be loaded"};
  }
  PrinterEntry* entry = FindPrinter(context, job.queue);
  if (!entry) return StageError{"the configuration has no printer for the queue \"" + std::string(job.queue) + "\""};
  // Start-up's own warning went to the quiet reporter; the printer's log
  // must still tell why its settings did not reach the job.
  if (PrinterAttr(entry, "ppd") && !PrinterPpd(entry)) {
    std::fprintf(stderr, "pstops: the PPD file %s could not be loaded: the printer's settings are left out\n",
                 entry->ppdPath.c_str());
  }
  ParseOptionString(context.jobOptionText, entry, job.optionText);
  MarkStandardOptions(*entry);
  return entry;
}

std::variant<StageSettings, StageError> SettingsForPrinter(PrinterEntry* entry, const char* copies) {
  StageSettings settings;
  auto count = ParseCopies(copies);
  if (auto* refused = std::get_if<OptionRefusal>(&count)) return StageError{refused->Text()};
  settings.copies = std::get<int>(count);

  auto pages = ParsePageOptions({QueueOption(entry, "page-ranges"), QueueOption(entry, "page-set"),
                                 QueueOption(entry, "outputorder"), QueueOption(entry, "number-up")});
  if (auto* refused = std::get_if<OptionRefusal>(&pages)) return StageError{refused->Text()};
  settings.pages = std::get<PageOptions>(pages);

  // A printer whose PPD has a Collate option collates itself. A job's
  // collate=value has marked that option already; the bare word "collate"
  // stays in the job's options and is marked here. Otherwise the stage
  // collates by sending the pages once per copy.
  PpdFile* ppd = PrinterPpd(entry);
  bool collate = IsTrueSetting(QueueOption(entry, "collate"));
  if (FindPpdOption(ppd, "Collate")) {
    if (collate) MarkPpdOption(ppd, "Collate", "True", 0);
  } else {
    settings.repeatCopies = collate && settings.copies > 1;
  }

  settings.prologFeatures = Features(ppd, {PpdSection::Prolog});
  settings.setupFeatures = Features(ppd, {PpdSection::DocumentSetup, PpdSection::AnySetup});
  settings.pageSetupFeatures = Features(ppd, {PpdSection::PageSetup});
  for (const char* duplex : {"Duplex", "JCLDuplex", "EFDuplex", "KD03Duplex"}) {
    settings.duplex = settings.duplex || MarkedOn(ppd, duplex);
  }
  return settings;
}

std::variant<StageSettings, StageError> LoadStageSettings(AppContext& context, const StageJob& job) {
  auto entry = MarkPrinterForJob(context, job);
  if (auto* refused = std::get_if<StageError>(&entry)) return *refused;
  return SettingsForPrinter(std::get<PrinterEntry*>(entry), job.copies);
}

}  // namespace orvex::pstops
