// The configuration file as every program finds and reads it: which file it
// is, how it is parsed, and which spooling system it names.
//
// This is the one place for each: the filter's start-up (config/context.h),
// opp-ppd and the print command opp-lpr all read the file through it, so
// that none finds another file, parses it more trustingly or reads its
// `system` otherwise. It reaches no spooler backend, which the print command
// must not.
//
// Every document is parsed with no entity expanded, no DTD loaded and
// nothing fetched from the network: reading the configuration reaches no
// file but the one named, and no other host.
#ifndef ORVEX_CONFIG_CONFIG_FILE_H_
#define ORVEX_CONFIG_CONFIG_FILE_H_

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <string_view>

#include "util/paths.h"

namespace orvex {

// Frees a parsed configuration document.
struct XmlDocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDocument = std::unique_ptr<xmlDoc, XmlDocFree>;

// The spooling systems the `system` attribute may name. The package has a
// backend for CUPS, LPRng and BSD lpd; a document naming another one is
// refused by the filter, and the print command asks the spoolers instead.
enum class SpoolerSystem : int {
  kNone = 0,  // no document, no `system`, or a name not listed here
  kCups = 1,
  kLprng = 2,
  kBsd = 3,
  kGnu = 4,
  kPdq = 5,
};

// The system `name` names: "cups", "lprng", "bsd", "gnu" or "pdq", without
// regard to case; kNone for anything else.
SpoolerSystem ParseSpoolerSystem(std::string_view name);

// The configuration file: ORVEX_CONFIG when it is set, else
// `paths.defaultConfig`.
std::string ConfigFilePath(const SystemPaths& paths);

// What the XML parser says about a document it cannot read. The filter
// shows it, for its log is where an administrator looks; a program that
// only peeks at the file and goes on without it keeps quiet.
enum class ParserMessages { kShown, kQuiet };

// The document in the file at `path`; null when the file is missing,
// unreadable or not well-formed.
XmlDocument ReadConfigFile(const std::string& path, ParserMessages messages);
// A document from its text, parsed exactly as ReadConfigFile parses a file
// (with the parser's messages shown); null when it is not well-formed.
XmlDocument ParseConfigText(std::string_view text);

// The value of the root element's attribute `name`, or null (also for a
// null `doc`). The text belongs to the document.
const char* RootAttribute(const xmlDoc* doc, const char* name);
// The system the root element's `system` attribute names.
SpoolerSystem ConfiguredSpoolerSystem(const xmlDoc* doc);

}  // namespace orvex

#endif  // ORVEX_CONFIG_CONFIG_FILE_H_
