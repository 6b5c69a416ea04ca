// Page size names, "Custom.WxL[unit]" among them, looked up on a PPD that
// allows variable sizes.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "ppd/reader.h"
#include "ppd/size.h"

namespace {

orvex::PpdFile* ExamplePpd() {
  static std::unique_ptr<orvex::PpdFile> ppd = orvex::LoadPpd(ORVEX_SOURCE_DIR "/examples/orvex-laser.ppd");
  return ppd.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orvex::PpdFile* ppd = ExamplePpd();
  if (!ppd) return 0;
  const std::string name(reinterpret_cast<const char*>(data), size);
  orvex::FindPpdSize(ppd, name.c_str());
  return 0;
}
