// The PPD reader over any bytes.
#include <cstdint>
#include <cstdio>

#include "ppd/reader.h"
#include "util/unique_fd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  orvex::Stream stream(fmemopen(const_cast<uint8_t*>(data), size, "r"));
  if (stream) orvex::ReadPpd(stream.get());
  return 0;
}
