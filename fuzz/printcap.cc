// The printcap reader over any bytes. The input is split at the first NUL:
// the first part is the printcap, the second what every include reads.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "backend/lpr/lpr_state.h"
#include "backend/lpr/printcap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const size_t cut = bytes.find('\0');
  const std::string main_file = bytes.substr(0, cut);
  const std::string included = cut == std::string::npos ? "" : bytes.substr(cut + 1);
  auto open = [&](const std::string& path) {
    const std::string& text = path == "main" ? main_file : included;
    // A memory stream of size 0 cannot be made; one NUL byte stands in.
    return orvex::Stream(fmemopen(const_cast<char*>(text.empty() ? "" : text.data()),
                                  text.empty() ? 1 : text.size(), "r"));
  };
  orvex::LprState state(orvex::LprFlavour::kBsd, "main");
  auto add_name = [&state](orvex::LprQueue* current, const std::string& name, orvex::PrintcapFile* file) {
    return orvex::AddPrintcapName(state, current, name, file);
  };
  orvex::ReadPrintcap(state.printcaps, "main", orvex::PrintcapListChoice::kPrimary, add_name, open);
  orvex::ReleaseLprState(state);
  return 0;
}
