#include "programs/opp-cups/cups_options.h"

#include <cctype>

namespace orvex::cups {
namespace {

bool IsSchedulerAttribute(const std::string& name) {
  static const char* const kPrefixes[] = {"job-uuid", "job-originating-", "date-time-at-", "time-at-",
                                          "job-impressions", "document-name-supplied", "job-sheets"};
  for (const char* prefix : kPrefixes) {
    if (name.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> SplitCupsOptions(const std::string& text) {
  std::vector<std::string> options;
  std::string word;
  bool in_word = false;
  char quote = '\0';
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote) {
      if (c == quote) quote = '\0';
      else if (c == '\\' && i + 1 < text.size()) word += text[++i];
      else word += c;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      if (in_word) options.push_back(word);
      word.clear();
      in_word = false;
    } else {
      in_word = true;
      if (c == '\'' || c == '"') quote = c;
      else if (c == '\\' && i + 1 < text.size()) word += text[++i];
      else word += c;
    }
  }
  if (in_word) options.push_back(word);
  return options;
}

std::vector<std::string> FilterOptionArguments(const std::vector<std::string>& options, int copies) {
  std::vector<std::string> arguments;
  for (const std::string& option : options) {
    size_t equals = option.find('=');
    std::string name = option.substr(0, equals);
    if (name.empty() || IsSchedulerAttribute(name)) continue;
    if (equals == std::string::npos) {
      arguments.push_back("-Z" + name);
      continue;
    }
    std::string value = option.substr(equals + 1);
    // The filter reads a quoted value up to the same quote character.
    bool blank = value.find_first_of(" \t\n") != std::string::npos || value.empty();
    char quote = value.find('\'') == std::string::npos ? '\'' : '"';
    arguments.push_back("-Z" + name + "=" + (blank ? quote + value + quote : value));
  }
  if (copies > 1) arguments.push_back("-Znum-copies=" + std::to_string(copies));
  return arguments;
}

}  // namespace orvex::cups
