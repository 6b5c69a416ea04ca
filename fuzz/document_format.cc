// The format detector over any first bytes of a job. The input is
//
//   byte 0     bit 0: the sample is the whole document
//   the rest   the sample, cut to the detector's sample size
//
// Whatever the bytes, the answer is one of the formats, a document that
// begins with "%!" is PostScript, and the refusal is one line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "filter/documents/format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool whole = data[0] & 1;
  std::string_view sample(reinterpret_cast<const char*>(data) + 1, size - 1);
  sample = sample.substr(0, orvex::kFormatSampleBytes);
  const orvex::DocumentKind kind = orvex::DetectFormat(sample, whole);
  if (sample.starts_with("%!") && kind.format != orvex::DocumentFormat::kPostScript) std::abort();
  if (sample.empty() != (kind.format == orvex::DocumentFormat::kEmpty)) std::abort();
  const std::string refusal = orvex::DescribeRefusedDocument(sample);
  if (refusal.empty() || refusal.find('\n') != std::string::npos) std::abort();
  return 0;
}
