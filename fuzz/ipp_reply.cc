// A CUPS server's reply body over any bytes: decoded, then walked as the
// printer list and as the job list.
#include <cstdint>
#include <string>

#include "backend/cups/cups_loader.h"
#include "backend/cups/cups_transport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  orvex::IppMessage reply = orvex::DecodeIppReply(bytes);
  if (!reply) return 0;
  orvex::CupsQueueList list;
  orvex::AddQueuesFromReply(list, reply.get());
  orvex::AddJobsFromReply(list, reply.get());
  orvex::FreeCupsQueues(list);
  return 0;
}
