/*
 * Turns a path or a text into a libxml2 document and reads single attributes from its root
 * element. Files and in-memory text go through the same ParseOptions, so both are parsed under the
 * same limits. The spooling system is found in two steps: RootAttribute fetches the text of
 * `system`, then ParseSpoolerSystem looks it up in a small table.
 */
#include "config/config_file.h"

#include <libxml/parser.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace orvex {
namespace {

// Entities stay unexpanded and no DTD is loaded (both are off unless asked
// for); the network is shut off besides.
constexpr int kParseOptions = XML_PARSE_NONET;

constexpr int ParseOptions(ParserMessages messages) {
  return kParseOptions | (messages == ParserMessages::kQuiet ? XML_PARSE_NOERROR | XML_PARSE_NOWARNING : 0);
}

// Folds only A to Z, whatever the locale: "CUPS" equals "cups", while "cup" does not, since the
// lengths must match too.
bool SameLetters(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

SpoolerSystem ParseSpoolerSystem(std::string_view name) {
  static constexpr struct {
    std::string_view name;
    SpoolerSystem system;
  } kSystems[] = {{"cups", SpoolerSystem::kCups},
                  {"lprng", SpoolerSystem::kLprng},
                  {"bsd", SpoolerSystem::kBsd},
                  {"gnu", SpoolerSystem::kGnu},
                  {"pdq", SpoolerSystem::kPdq}};
  for (const auto& known : kSystems) {
    if (SameLetters(name, known.name)) return known.system;
  }
  return SpoolerSystem::kNone;
}

std::string ConfigFilePath(const SystemPaths& paths) {
  const char* name = std::getenv("ORVEX_CONFIG");
  return name ? name : paths.defaultConfig;
}

XmlDocument ReadConfigFile(const std::string& path, ParserMessages messages) {
  return XmlDocument(xmlReadFile(path.c_str(), nullptr, ParseOptions(messages)));
}

XmlDocument ParseConfigText(std::string_view text) {
  // libxml2 takes the length as an int, so a longer text would reach it with a wrong size after
  // the cast below.
  if (text.size() > static_cast<size_t>(INT_MAX)) return nullptr;
  return XmlDocument(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                   ParseOptions(ParserMessages::kShown)));
}

const char* RootAttribute(const xmlDoc* doc, const char* name) {
  if (!doc) return nullptr;
  const xmlNode* root = xmlDocGetRootElement(doc);
  if (!root) return nullptr;
  const xmlAttr* attr = xmlHasProp(root, reinterpret_cast<const xmlChar*>(name));
  // The value sits in the attribute's child node and is returned without a copy, so the pointer
  // dies with the document.
  if (!attr || !attr->children || !attr->children->content) return nullptr;
  return reinterpret_cast<const char*>(attr->children->content);
}

SpoolerSystem ConfiguredSpoolerSystem(const xmlDoc* doc) {
  const char* system = RootAttribute(doc, "system");
  return system ? ParseSpoolerSystem(system) : SpoolerSystem::kNone;
}

}  // namespace orvex
