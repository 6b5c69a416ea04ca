// The PPD model as the rest of the program sees it: load a file, look up and
// mark options, write the PJL job header.
#ifndef ORVEX_PPD_PPD_H_
#define ORVEX_PPD_PPD_H_

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvex {

struct PpdChoice {
  std::string name;
};

struct PpdOption {
  std::string keyword;
  std::vector<PpdChoice> choices;
};

struct PpdFile {
  std::optional<std::string> jclBegin;
  std::optional<std::string> jclToPs;
  std::optional<std::string> jclEnd;
  std::vector<std::string> filters;
};

// Null when `path` is null or the file cannot be opened.
std::unique_ptr<PpdFile> LoadPpd(const char* path);

PpdOption* FindPpdOption(PpdFile* ppd, const char* keyword);
PpdChoice* MarkedPpdChoice(PpdFile* ppd, const char* keyword);

void MarkPpdDefaults(PpdFile* ppd);
int MarkPpdOption(PpdFile* ppd, const char* keyword, const char* choice, int clearIfMissing);

int WritePjlHeader(PpdFile* ppd, FILE* output, int jobNumber, const char* user, const char* jobName);

}  // namespace orvex

#endif  // ORVEX_PPD_PPD_H_
