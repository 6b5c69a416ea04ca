#include "config/job_options.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "config/document.h"
#include "ppd/ppd.h"
#include "util/report.h"

namespace orvex {
namespace {

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

void SkipSpace(const char*& p) {
  while (*p && IsSpace(*p)) ++p;
}

void Mark(PpdFile* ppd, const char* keyword, const std::string& choice) {
  MarkPpdOption(ppd, keyword, choice.c_str(), 0);
}

void MarkMedia(PpdFile* ppd, const std::string& value) {
  static const char* const kTargets[] = {"PageSize", "InputSlot", "MediaType", "JCLMediaType",
                                         "EFMediaQualityMode"};
  constexpr size_t kMaxPiece = 254;
  size_t start = 0;
  while (start < value.size()) {
    size_t end = start;
    while (end < value.size() && value[end] != ',' && value[end] != '_' && end - start < kMaxPiece) ++end;
    std::string piece = value.substr(start, end - start);
    if (IsDebug()) ReportRaw("marking media option: %s\n", piece.c_str());
    for (const char* target : kTargets) Mark(ppd, target, piece);
    if (strcasecmp(piece.c_str(), "manual") == 0) Mark(ppd, "ManualFeed", "True");
    // A piece cut at the length limit goes on without skipping a byte.
    start = end < value.size() && (value[end] == ',' || value[end] == '_') ? end + 1 : end;
  }
}

// The names under which the package reads a job option.
constexpr std::string_view kPackageOptions[] = {
    // mapped onto the PPD by MarkStandardOptions
    "media", "sides", "resolution", "printer-resolution", "output-bin",
    // the PostScript stage's
    "num-copies", "page-ranges", "page-set", "outputorder", "OutputOrder", "number-up", "collate",
    "multiple-document-handling", "number-up-layout", "page-border", "orientation-requested", "landscape",
    "fit-to-page", "mirror", "page-label", "AP_FIRSTPAGE_InputSlot", "AP_FIRSTPAGE_ManualFeed",
    // the filter's own
    "job-sheets", "raw", "dis-p2p",
};

// The name of the package's option that users of lp and lpr know under
// another name (copies: CUPS's and IPP's name of the copy count).
std::string PackageName(std::string name) {
  if (name == "copies") return "num-copies";
  return name;
}

// Sets the option in the queue's list. An option that is not the
// package's has no effect there: its name joins `unknown` the first time
// the list gets it.
void SetQueueOption(QueueRecord* queue, const std::string& name, const std::string& value,
                    std::vector<std::string>& unknown) {
  const bool known = std::find(std::begin(kPackageOptions), std::end(kPackageOptions), name) !=
                     std::end(kPackageOptions);
  if (!known && !OptionListFind(&queue->options, name)) unknown.push_back(name);
  OptionListSet(&queue->options, name, value);
}

// One line for all of a text's unknown options, so that a job of
// thousands of them does not flood the log. The stage parses the same text
// again, with a reporter of its own that keeps quiet.
void ReportUnknown(const std::vector<std::string>& unknown) {
  if (unknown.empty()) return;
  std::string names;
  for (const std::string& name : unknown) names.append(names.empty() ? "" : ", ").append(name);
  Report("Job options known neither to the package nor to the printer's PPD, without effect: %s",
         names.c_str());
}

const char* SidesChoice(const char* sides) {
  if (strcasecmp(sides, "one-sided") == 0) return "None";
  if (strcasecmp(sides, "two-sided-long-edge") == 0) return "DuplexNoTumble";
  if (strcasecmp(sides, "two-sided-short-edge") == 0) return "DuplexTumble";
  return nullptr;
}

}  // namespace

void ParseOptionString(std::optional<std::string>& accumulated, PrinterEntry* printer,
                       const char* text) {
  QueueRecord* queue = PrinterRecord(printer);
  if (!queue || !text) return;
  if (IsDebug()) std::fprintf(stderr, "parsing command line argument: %s\n", text);

  if (!accumulated) accumulated.emplace();
  accumulated->append(text).push_back(' ');

  PpdFile* ppd = PrinterPpd(printer);

  const std::string copy = text;
  const char* p = copy.c_str();
  std::vector<std::string> unknown;
  SkipSpace(p);
  while (*p) {
    const char* name_start = p;
    while (*p && !IsSpace(*p) && *p != '=') ++p;
    std::string name(name_start, p);
    if (name.empty()) break;
    SkipSpace(p);

    if (*p != '=') {
      if (IsDebug()) std::fprintf(stderr, "option %s\n", name.c_str());
      if (strncasecmp(name.c_str(), "no", 2) == 0) {
        SetQueueOption(queue, PackageName(name.substr(2)), "false", unknown);
      } else {
        SetQueueOption(queue, PackageName(name), "true", unknown);
      }
      continue;
    }

    ++p;
    std::string value;
    if (*p == '\'' || *p == '"') {
      char quote = *p++;
      const char* value_start = p;
      while (*p && *p != quote) ++p;
      value.assign(value_start, p);
      if (*p) ++p;
    } else {
      const char* value_start = p;
      while (*p && !IsSpace(*p)) ++p;
      value.assign(value_start, p);
    }
    SkipSpace(p);

    if (IsDebug()) std::fprintf(stderr, "option %s = %s\n", name.c_str(), value.c_str());
    if (ppd && FindPpdOption(ppd, name.c_str())) {
      MarkPpdOption(ppd, name.c_str(), value.c_str(), 0);
    } else {
      SetQueueOption(queue, PackageName(name), value, unknown);
    }
  }
  ReportUnknown(unknown);
}

// Every family present is applied, media first: a job that asks for A4 and
// two-sided printing gets both.
void MarkStandardOptions(PrinterEntry& printer) {
  PpdFile* ppd = printer.ppd.get();
  if (!ppd || !printer.queueRecord) return;
  const OptionList* options = &printer.queueRecord->options;

  if (const char* media = OptionListFind(options, "media")) MarkMedia(ppd, media);
  if (const char* sides = OptionListFind(options, "sides")) {
    if (const char* choice = SidesChoice(sides)) {
      for (const char* target : {"Duplex", "EFDuplex", "KD03Duplex"}) Mark(ppd, target, choice);
    }
  }
  const char* resolution = OptionListFind(options, "resolution");
  if (!resolution) resolution = OptionListFind(options, "printer-resolution");
  if (resolution) {
    for (const char* target : {"Resolution", "SetResolution", "JCLResolution", "CNRes_PGP"}) {
      Mark(ppd, target, resolution);
    }
  }
  if (const char* bin = OptionListFind(options, "output-bin")) Mark(ppd, "OutputBin", bin);
}

}  // namespace orvex
