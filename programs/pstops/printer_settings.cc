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

bool ConflictsWithCollate(PpdFile* ppd) {
  for (const PpdConstraint* constraint : ViolatedPpdConstraints(ppd)) {
    if (strcasecmp(constraint->option1.c_str(), "Collate") == 0 ||
        strcasecmp(constraint->option2.c_str(), "Collate") == 0) {
      return true;
    }
  }
  return false;
}

// The order asked for in the PPD's own terms: the job's OutputOrder=value
// when the PPD has no such option, else the choice marked (the job's, the
// printer's saved one or the PPD's default) when it names an order.
const char* PpdOutputOrder(PrinterEntry* entry, PpdFile* ppd) {
  if (const PpdChoice* choice = MarkedPpdChoice(ppd, "OutputOrder")) {
    for (const char* order : {"Normal", "Reverse"}) {
      if (strcasecmp(choice->name.c_str(), order) == 0) return order;
    }
    return nullptr;
  }
  return QueueOption(entry, "OutputOrder");
}

// A first page from another source (letterhead): AP_FIRSTPAGE_InputSlot
// and AP_FIRSTPAGE_ManualFeed name the PPD's choices for the first sheet;
// the job's own choices are sent again for the sheet after it.
void FirstSheetSource(PrinterEntry* entry, PpdFile* ppd, StageSettings& settings) {
  for (const char* keyword : {"InputSlot", "ManualFeed"}) {
    const std::string option = std::string("AP_FIRSTPAGE_") + keyword;
    const char* wanted = QueueOption(entry, option.c_str());
    if (!wanted) continue;
    PpdOption* ppdOption = FindPpdOption(ppd, keyword);
    PpdChoice* first = ppdOption ? FindPpdChoice(ppdOption, wanted) : nullptr;
    const PpdChoice* firstCode = first ? ChoiceWithCode(first) : nullptr;
    if (!firstCode) {
      std::fprintf(stderr, "pstops: %s=%s: the printer's PPD has no such %s choice; the first page comes from "
                   "where the others do\n", option.c_str(), wanted, keyword);
      continue;
    }
    settings.firstSheetFeatures.push_back({keyword, firstCode->name, std::string(*firstCode->code)});
    // Marking an InputSlot unmarks ManualFeed: feeding by hand is then off.
    const PpdChoice* marked = MarkedPpdChoice(ppd, keyword);
    if (!marked && ppdOption->keyword == "ManualFeed") marked = FindPpdChoice(ppdOption, "False");
    if (const PpdChoice* later = marked ? ChoiceWithCode(marked) : nullptr) {
      settings.laterSheetFeatures.push_back({keyword, later->name, std::string(*later->code)});
    }
  }
}

}  // namespace

Result<MarkedPrinter> MarkPrinterForJob(const StageJob& job) {
  // Only the job's queue matters here: the stage builds no other printer,
  // and asks no spooler which queues exist.
  Result<std::unique_ptr<AppContext>> loaded = AppContext::LoadForQueue(job.queue, Quiet);
  if (!loaded.ok()) return Status::Never("the configuration could not be loaded");
  AppContext& context = **loaded;
  PrinterEntry* entry = FindPrinter(context, job.queue);
  if (!entry) return Status::Never("the configuration has no printer for the queue \"" + std::string(job.queue) + "\"");
  // Start-up's own warning went to the quiet reporter; the printer's log
  // must still tell why its settings did not reach the job.
  if (PrinterAttr(entry, "ppd") && !PrinterPpd(entry)) {
    std::fprintf(stderr, "pstops: the PPD file %s could not be loaded: the printer's settings are left out\n",
                 entry->ppdPath.c_str());
  }
  ParseOptionString(context.jobOptionText, entry, job.optionText);
  MarkStandardOptions(*entry);
  return MarkedPrinter{std::move(loaded).value(), entry};
}

Result<StageSettings> SettingsForPrinter(PrinterEntry* entry, const char* copies) {
  StageSettings settings;
  Result<int> count = ParseCopies(copies);
  if (!count.ok()) return count.status();
  settings.copies = *count;

  PpdFile* ppd = PrinterPpd(entry);
  PageOptionTexts texts = PageOptionTexts::Find([entry](const char* name) { return QueueOption(entry, name); });
  texts.ppdOutputOrder = PpdOutputOrder(entry, ppd);
  Result<PageOptions> pages = ParsePageOptions(texts);
  if (!pages.ok()) return pages.status();
  settings.pages = *pages;

  // A printer whose PPD has a Collate option collates itself. A job's
  // collate=value has marked that option already; the bare word "collate"
  // and multiple-document-handling stay in the job's options and are
  // marked here. Otherwise the stage collates by sending the pages once per
  // copy.
  bool collate = IsTrueSetting(QueueOption(entry, "collate")) || settings.pages.collate.value_or(false);
  if (FindPpdOption(ppd, "Collate")) {
    if (collate) MarkPpdOption(ppd, "Collate", "True", 0);
    // The PPD's constraints may rule out collating as the printer is
    // configured (too little memory): the copies are then the stage's.
    if (MarkedOn(ppd, "Collate") && ConflictsWithCollate(ppd)) {
      MarkPpdOption(ppd, "Collate", "False", 1);
      settings.repeatCopies = settings.copies > 1;
    }
  } else {
    settings.repeatCopies = collate && settings.copies > 1;
  }

  settings.prologFeatures = Features(ppd, {PpdSection::Prolog});
  settings.setupFeatures = Features(ppd, {PpdSection::DocumentSetup, PpdSection::AnySetup});
  settings.pageSetupFeatures = Features(ppd, {PpdSection::PageSetup});
  for (const char* duplex : {"Duplex", "JCLDuplex", "EFDuplex", "KD03Duplex"}) {
    settings.duplex = settings.duplex || MarkedOn(ppd, duplex);
  }
  if (const PpdSize* size = FindPpdSize(ppd, nullptr); size && size->right > size->left && size->top > size->bottom) {
    settings.imageableArea = {size->left, size->bottom, size->right, size->top};
  }
  FirstSheetSource(entry, ppd, settings);
  return settings;
}

Result<StageSettings> LoadStageSettings(const StageJob& job) {
  Result<MarkedPrinter> marked = MarkPrinterForJob(job);
  if (!marked.ok()) return marked.status();
  return SettingsForPrinter(marked->entry, job.copies);
}

}  // namespace orvex::pstops
