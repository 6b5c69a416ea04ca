// lpq listings of both spoolers over any bytes. The first byte picks the
// spooler and whether a queue is given; the queues lp and laser exist.
#include <cstdint>
#include <cstdio>

#include "backend/lpr/lpq_parser.h"
#include "backend/lpr/lpr_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool lprng = data[0] & 1;
  const bool given = data[0] & 2;
  orvex::LprState state(lprng ? orvex::LprFlavour::kLprng : orvex::LprFlavour::kBsd, "/etc/printcap");
  orvex::PrintcapFile file;
  orvex::LprQueue* lp = orvex::AddPrintcapName(state, nullptr, "lp", &file);
  orvex::AddPrintcapName(state, nullptr, "laser", &file);
  orvex::Stream stream(fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "r"));
  orvex::ParseLpqOutput(state, std::move(stream), given ? lp : nullptr);
  orvex::ReleaseLprState(state);
  return 0;
}
