/*
 * Builds a child's environment as strings, this process's own entries first and the settings after
 * them, and turns such a list into the pointer array that exec calls take. The strings own the
 * memory, so they must outlive the pointers.
 */
#include "tests/support/child_environment.h"

#include <cstring>
#include <string_view>

extern char** environ;

namespace orvex::test {
namespace {

bool Dropped(std::string_view name, const std::vector<std::string>& drop) {
  for (std::string_view rule : drop) {
    // The rule "LC_*" matches LC_ALL by its prefix "LC_"; a lone "*" has an empty prefix and
    // matches every name.
    if (rule.ends_with('*') ? name.starts_with(rule.substr(0, rule.size() - 1)) : name == rule) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& drop,
                                          const std::map<std::string, std::string>& settings) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    if (!equals) continue;
    const std::string name(*entry, static_cast<size_t>(equals - *entry));
    // Skipping the inherited entry keeps a name in `settings` from appearing twice.
    if (Dropped(name, drop) || settings.count(name)) continue;
    env.emplace_back(*entry);
  }
  for (const auto& [name, value] : settings) {
    if (!value.empty()) env.push_back(name + "=" + value);
  }
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace orvex::test
