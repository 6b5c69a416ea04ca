// The BSD job-options file over any bytes.
#include <cstdint>
#include <string_view>

#include "util/job_options_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orvex::ParseJobOptionsFile(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
