// Shared objects in the CUPS module's place, built three ways: with
// ORVEX_STAND_IN_ID 1 a backend that answers each operation with a value
// of its own, so that forwarding shows; with another id, a backend of
// another system; without it, an object that exports no entry at all.
#ifdef ORVEX_STAND_IN_ID
#include <cstring>
#include <string>

#include "backend/cups_module.h"

namespace {

orvex::QueueRecord* StandInRecord() {
  static orvex::QueueRecord record;
  return &record;
}

// The last option set, answered as the name of the null record.
std::string& LastOption() {
  static std::string option;
  return option;
}

std::unique_ptr<orvex::BackEndState> NewState(const orvex::BackEnd&, const orvex::SystemPaths&) {
  return std::make_unique<orvex::BackEndState>();
}
int Init(orvex::BackEndState&) { return 5; }
int Finalize(orvex::BackEndState&) { return 9; }
void SetOption(orvex::BackEndState&, const char* name, const char* value) {
  LastOption() = std::string(name) + "=" + value;
}
orvex::QueueRecord* FindQueue(orvex::BackEndState&, const char* name) {
  return std::strcmp(name, "stand-in") == 0 ? StandInRecord() : nullptr;
}
int CompareQueueName(orvex::BackEndState&, orvex::QueueRecord* queue, const char* name) {
  return queue == StandInRecord() && std::strcmp(name, "stand-in") == 0 ? 0 : 3;
}
const char* GetQueueName(orvex::BackEndState&, orvex::QueueRecord* queue) {
  return queue == StandInRecord() ? "stand-in" : LastOption().c_str();
}

const orvex::BackEnd kStandIn = {
    .id = ORVEX_STAND_IN_ID,
    .name = "stand-in",
    .NewState = NewState,
    .Init = Init,
    .Finalize = Finalize,
    .SetOption = SetOption,
    .FindQueue = FindQueue,
    .CompareQueueName = CompareQueueName,
    .GetQueueName = GetQueueName,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const orvex::BackEnd* orvex_backend_descriptor() {
  return &kStandIn;
}
#else
extern "C" __attribute__((visibility("default"))) int orvex_no_backend_here() { return 0; }
#endif
