// The registry's CUPS entry, whose backend lives in a loadable module.
//
// The CUPS backend (backend/cups) needs libcups and, through it, a TLS
// stack, Kerberos, DNS-SD and D-Bus: some thirty libraries that an LPRng or
// BSD job has no use for and would otherwise map and relocate on every run.
// So it is built as the module orvex-cups.so in SystemPaths::backendModules,
// and this entry stands in for it: selecting it loads the module, takes the
// module's descriptor and forwards each operation to it. Nothing is loaded
// until a configuration selects the CUPS system. A module that is missing,
// does not load or is not a CUPS backend is reported in one line, and the
// selection fails.
#ifndef ORVEX_BACKEND_CUPS_MODULE_H_
#define ORVEX_BACKEND_CUPS_MODULE_H_

#include "backend/backend.h"

namespace orvex {

// The module's file name within SystemPaths::backendModules.
inline constexpr char kCupsModuleFile[] = "orvex-cups.so";
// The one symbol a backend module exports.
inline constexpr char kBackEndEntryName[] = "orvex_backend_descriptor";

// Stands in for the module's descriptor: id kCupsBackEnd, the same name.
extern const BackEnd kCupsModuleDescriptor;

}  // namespace orvex

// A backend module's entry: its descriptor, which lives as long as the
// module.
extern "C" const orvex::BackEnd* orvex_backend_descriptor();

#endif  // ORVEX_BACKEND_CUPS_MODULE_H_
