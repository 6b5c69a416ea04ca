// The job option string parser over any text, as it is and as a -Z
// argument split at its commas, on a printer with the package's example
// PPD, followed by the standard options' mapping.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "backend/backend.h"
#include "config/document.h"
#include "config/job_options.h"
#include "config/option_syntax.h"
#include "ppd/reader.h"
#include "util/report.h"

namespace {

// Read once: every run marks a fresh model built from the same text, and
// opening the file on each run would be most of the run's cost.
const std::string& ExamplePpdText() {
  static const std::string text = [] {
    std::ifstream in(ORVEX_SOURCE_DIR "/examples/orvex-laser.ppd", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  return text;
}

// Unknown options are reported on every run; the fuzzer's own output
// stays readable without them.
void Quiet(const char*, ...) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orvex::PrinterEntry printer;
  printer.queue = "laser";
  printer.ppd = orvex::ReadPpdText(ExamplePpdText());
  printer.ownRecord = std::make_unique<orvex::QueueRecord>();
  printer.queueRecord = printer.ownRecord.get();
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::optional<std::string> accumulated;
  orvex::SetReporter(Quiet);
  orvex::ParseOptionString(accumulated, &printer, text.c_str());
  orvex::ParseOptionString(accumulated, &printer, orvex::SplitOptionArgument(text).c_str());
  orvex::MarkStandardOptions(printer);
  return 0;
}
