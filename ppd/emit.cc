/*
 * Gathers the marked choices of a PPD model, sorts them and writes their code as it stands; the
 * PJL header wraps the JCLSetup share of that code between a rebuilt job line and the switch to
 * PostScript. Job name and user are cleaned on their way into the header. Failed writes surface
 * only in the return value.
 */
#include "ppd/emit.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace orvex {

namespace {

constexpr std::string_view kPjlStart = "\x1b%-12345X@";
constexpr std::string_view kUniversalExit = "\x1b%-12345X";
constexpr std::string_view kJobPrefix = "@PJL JOB";
// Printers accept PJL strings of up to 80 characters.
constexpr size_t kPjlStringMax = 80;

bool Write(FILE* output, std::string_view bytes) {
  // An empty view counts as written; its data pointer may be null, so fwrite is not called.
  return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), output) == bytes.size();
}

}  // namespace

std::vector<PpdChoice*> CollectFeatures(PpdFile* ppd, PpdSection section) {
  return CollectFeatures(ppd, {section});
}

std::vector<PpdChoice*> CollectFeatures(PpdFile* ppd, std::initializer_list<PpdSection> sections) {
  std::vector<PpdChoice*> features;
  if (!ppd) return features;
  for (PpdGroup& group : ppd->groups) {
    for (PpdOption& option : group.options) {
      if (std::find(sections.begin(), sections.end(), option.section) == sections.end()) continue;
      for (PpdChoice& choice : option.choices) {
        // The cap applies in model order, before the sort: of 1001 marked choices the last one
        // walked is dropped, even if its order is the lowest.
        if (choice.marked && features.size() < kPpdMaxFeatures) features.push_back(&choice);
      }
    }
  }
  std::stable_sort(features.begin(), features.end(),
                   [](const PpdChoice* a, const PpdChoice* b) { return CompareFeatureOrder(a, b) < 0; });
  return features;
}

int CompareFeatureOrder(const PpdChoice* a, const PpdChoice* b) {
  // A choice without an option sorts as order 0.
  float orderA = a->option ? a->option->order : 0;
  float orderB = b->option ? b->option->order : 0;
  if (orderA < orderB) return -1;
  if (orderA > orderB) return 1;
  return 0;
}

int EmitFeatures(PpdFile* ppd, FILE* output, PpdSection section) {
  for (const PpdChoice* choice : CollectFeatures(ppd, section)) {
    if (choice->code && !Write(output, *choice->code)) return -1;
  }
  return 0;
}

std::string PjlString(const char* text, size_t limit) {
  std::string clean;
  if (!text) return clean;
  for (const char* p = text; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"')
      clean.push_back('\'');
    else if (c < 0x20 || c == 0x7F)
      clean.push_back('?');
    else
      clean.push_back(static_cast<char>(c));
  }
  if (clean.size() > limit) {
    // `clean[cut]` is the first byte dropped; while it continues a UTF-8 character, the cut moves
    // back. With limit 80, 79 ASCII letters and a two-byte letter make 81 bytes: byte 80 is a
    // continuation, byte 79 the lead, so 79 bytes stay.
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(clean[cut]) & 0xC0) == 0x80) --cut;
    clean.resize(cut);
  }
  return clean;
}

int WritePjlHeader(PpdFile* ppd, FILE* output, int jobNumber, const char* user, const char* jobName) {
  if (!ppd || !output || !ppd->jclBegin || !ppd->jclToPs) return 0;
  bool ok = true;
  std::string_view begin = *ppd->jclBegin;
  if (begin.substr(0, kPjlStart.size()) == kPjlStart) {
    ok = Write(output, kUniversalExit) && ok;
    // The test above includes the '@', but only the universal exit is taken off, so the first line
    // keeps its '@' for the prefix match below.
    std::string_view rest = begin.substr(kUniversalExit.size());
    while (!rest.empty()) {
      size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
      if (line.substr(0, kJobPrefix.size()) != kJobPrefix) ok = Write(output, line) && ok;
      rest.remove_prefix(line.size());
    }
    const char* name = jobName ? jobName : "";
    if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
    std::string cleanName = PjlString(name, kPjlStringMax);
    std::string display = std::to_string(jobNumber) + " " + PjlString(user, kPjlStringMax) + " " + cleanName;
    // Cut again, because number, user and name can together pass 80 bytes. Job 12 of user anna
    // printing /tmp/report.ps gives "12 anna report.ps".
    std::string cleanDisplay = PjlString(display.c_str(), kPjlStringMax);
    const std::string job_line =
        "@PJL JOB NAME = \"" + cleanName + "\" DISPLAY = \"" + cleanDisplay + "\"\n";
    ok = Write(output, job_line) && ok;
  } else {
    ok = Write(output, begin) && ok;
  }
  // `ok` stands last so that this part is still written after an earlier failure.
  ok = EmitFeatures(ppd, output, PpdSection::JCLSetup) == 0 && ok;
  ok = Write(output, *ppd->jclToPs) && ok;
  return ok ? 0 : -1;
}

}  // namespace orvex
