// The entry of the CUPS backend's module (orvex-cups.so).
//
// The module carries its own copy of the util library so that it links
// without undefined symbols, but the filter exports its symbols: the
// loader binds the module's calls to the filter's own definitions wherever
// the filter has them, so reports, the debug flag and the message
// catalogue are the filter's, not a second set.
#include "backend/cups/cups_backend.h"
#include "backend/cups_module.h"

extern "C" __attribute__((visibility("default"))) const orvex::BackEnd* orvex_backend_descriptor() {
  return &orvex::kCupsDescriptor;
}
