/*
 * Inert definitions of the PPD functions: loading and lookups yield null, marking changes nothing,
 * and the header writer returns 0 without touching its stream.
 */
#include "ppd/ppd.h"

namespace orvex {

std::unique_ptr<PpdFile> LoadPpd(const char*) { return nullptr; }
PpdOption* FindPpdOption(PpdFile*, const char*) { return nullptr; }
PpdChoice* MarkedPpdChoice(PpdFile*, const char*) { return nullptr; }
void MarkPpdDefaults(PpdFile*) {}
int MarkPpdOption(PpdFile*, const char*, const char*, int) { return 0; }
int WritePjlHeader(PpdFile*, FILE*, int, const char*, const char*) { return 0; }

}  // namespace orvex
