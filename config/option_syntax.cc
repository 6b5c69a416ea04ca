#include "config/option_syntax.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

namespace orvex {
namespace {

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool IsQuote(char c) { return c == '\'' || c == '"'; }

// The bare words that the package itself reads as switches. A value never
// looks like one: media names, page ranges and banner names do not.
constexpr std::string_view kSwitches[] = {"raw", "collate", "dis-p2p"};

bool IsSwitch(std::string_view word) {
  // The parser takes a leading "no" in any case as "false".
  if (word.size() > 2 && strncasecmp(word.data(), "no", 2) == 0) word.remove_prefix(2);
  return std::find(std::begin(kSwitches), std::end(kSwitches), word) != std::end(kSwitches);
}

// Whether the text after a comma inside a plain value starts an option.
bool StartsOption(std::string_view rest) {
  size_t end = 0;
  while (end < rest.size() && !IsSpace(rest[end]) && rest[end] != ',' && rest[end] != '=') ++end;
  std::string_view word = rest.substr(0, end);
  if (end < rest.size() && rest[end] == '=') return IsOptionName(word);
  return IsSwitch(word);
}

}  // namespace

bool IsOptionName(std::string_view name) {
  if (name.empty() || !std::isalpha(static_cast<unsigned char>(name.front()))) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
  });
}

std::string SplitOptionArgument(std::string_view argument) {
  std::string text(argument);
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    if (IsSpace(text[i])) {
      ++i;
      continue;
    }
    // Between words (after a bare word, a quoted value, or at the start) a
    // comma has nothing to continue.
    if (text[i] == ',') {
      text[i++] = ' ';
      continue;
    }
    while (i < n && !IsSpace(text[i]) && text[i] != '=' && text[i] != ',') ++i;
    if (i == n || text[i] != '=') continue;
    ++i;
    if (i < n && IsQuote(text[i])) {
      const char quote = text[i++];
      while (i < n && text[i] != quote) ++i;
      if (i < n) ++i;
      continue;
    }
    for (; i < n && !IsSpace(text[i]); ++i) {
      if (text[i] == ',' && StartsOption(std::string_view(text).substr(i + 1))) {
        text[i++] = ' ';
        break;
      }
    }
  }
  return text;
}

std::optional<std::string> QuoteOptionValue(std::string_view value) {
  const bool plain = !value.empty() && !IsQuote(value.front()) &&
                     std::none_of(value.begin(), value.end(), [](char c) { return IsSpace(c) || c == ','; });
  if (plain) return std::string(value);
  for (char quote : {'\'', '"'}) {
    if (value.find(quote) == std::string_view::npos) return quote + std::string(value) + quote;
  }
  return std::nullopt;
}

}  // namespace orvex
