/*
 * Splits a CUPS option string into plain words, then rebuilds each as a -Z argument. Splitting
 * strips quotes and backslashes, so the second stage must quote values afresh. Scheduler
 * attributes vanish silently, while options that cannot be expressed are collected for the caller
 * to report.
 */
#include "programs/opp-cups/cups_options.h"

#include <strings.h>

#include <cctype>
#include <optional>
#include <string_view>

#include "config/option_syntax.h"

namespace orvex::cups {
namespace {

bool IsSchedulerAttribute(const std::string& name) {
  static const char* const kPrefixes[] = {"job-uuid", "job-originating-", "date-time-at-", "time-at-",
                                          "job-impressions", "document-name-supplied", "job-sheets"};
  for (const char* prefix : kPrefixes) {
    // Compares only the prefix's length, so longer names match too: "job-impressions-completed"
    // falls under "job-impressions".
    if (strncasecmp(name.c_str(), prefix, std::char_traits<char>::length(prefix)) == 0) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> SplitCupsOptions(const std::string& text) {
  std::vector<std::string> options;
  std::string word;
  // Kept apart from word, which may be empty inside a word: a lone pair of quotes still yields an
  // empty option.
  bool in_word = false;
  char quote = '\0';
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Blanks are ordinary characters here, so a='b c' d gives "a=b c" and "d". A backslash escapes
    // inside either kind of quote.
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
  // Also keeps a last word whose quote was never closed.
  if (in_word) options.push_back(word);
  return options;
}

FilterOptions FilterOptionArguments(const std::vector<std::string>& options, int copies) {
  FilterOptions result;
  for (const std::string& option : options) {
    // The first "=" divides, so a=b=c has the name "a" and the value "b=c".
    const size_t equals = option.find('=');
    const std::string name = option.substr(0, equals);
    if (equals == std::string::npos) {
      // The filter reads a bare "noname" as name=false.
      const bool negated = name.size() > 2 && strncasecmp(name.c_str(), "no", 2) == 0;
      if (IsSchedulerAttribute(name) || (negated && IsSchedulerAttribute(name.substr(2)))) continue;
      if (!IsOptionName(name)) {
        result.dropped.push_back(option);
        continue;
      }
      result.arguments.push_back("-Z" + name);
      continue;
    }
    if (IsSchedulerAttribute(name)) continue;
    std::optional<std::string> value = QuoteOptionValue(std::string_view(option).substr(equals + 1));
    if (!IsOptionName(name) || !value) {
      result.dropped.push_back(option);
      continue;
    }
    result.arguments.push_back("-Z" + name + "=" + *value);
  }
  // Added after the job's own options; zero or negative copies add nothing, like one.
  if (copies > 1) result.arguments.push_back("-Znum-copies=" + std::to_string(copies));
  return result;
}

}  // namespace orvex::cups
