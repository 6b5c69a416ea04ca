// The PPD reader over any bytes, both as a file text in memory (the way
// LoadPpd reads) and as a stream read in blocks.
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "ppd/reader.h"
#include "util/unique_fd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  orvex::ReadPpdText(std::string_view(reinterpret_cast<const char*>(data), size));
  orvex::Stream stream(fmemopen(const_cast<uint8_t*>(data), size, "r"));
  if (stream) orvex::ReadPpd(stream.get());
  return 0;
}
