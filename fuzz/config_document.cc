// The configuration document loader over any bytes: the document is parsed
// as the filter parses its file, then start-up reads the global options and
// builds the printer list, marking each printer's saved settings on its PPD.
//
// Start-up runs on a backend of this target's own, which asks no spooler:
// it knows every queue but those whose names begin with "gone", so that
// both the kept and the dropped printers are reached. The document's `root`
// is set to the source tree's examples directory, so that a relative `ppd`
// (orvex-laser.ppd in the seeds) names a real PPD. The document is never
// written back.
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "backend/backend.h"
#include "config/context.h"
#include "config/document.h"

namespace {

struct FuzzQueue : orvex::QueueRecord {
  std::string name;
};

struct FuzzState : orvex::BackEndState {
  std::vector<std::unique_ptr<FuzzQueue>> queues;
};

FuzzState& AsFuzzState(orvex::BackEndState& state) { return static_cast<FuzzState&>(state); }

std::unique_ptr<orvex::BackEndState> NewState(const orvex::BackEnd&, const orvex::SystemPaths&) {
  return std::make_unique<FuzzState>();
}

int Init(orvex::BackEndState&) { return 1; }
int Finalize(orvex::BackEndState&) { return 1; }
void SetOption(orvex::BackEndState&, const char*, const char*) {}

orvex::QueueRecord* FindQueue(orvex::BackEndState& state, const char* name) {
  if (std::strncmp(name, "gone", 4) == 0) return nullptr;
  auto& queues = AsFuzzState(state).queues;
  for (auto& queue : queues) {
    if (queue->name == name) return queue.get();
  }
  queues.push_back(std::make_unique<FuzzQueue>());
  queues.back()->name = name;
  return queues.back().get();
}

int CompareQueueName(orvex::BackEndState&, orvex::QueueRecord* queue, const char* name) {
  return static_cast<FuzzQueue*>(queue)->name == name ? 0 : 1;
}

const char* GetQueueName(orvex::BackEndState&, orvex::QueueRecord* queue) {
  return static_cast<FuzzQueue*>(queue)->name.c_str();
}

// One descriptor per system the document may name, alike but for id and
// name.
constexpr orvex::BackEnd FuzzDescriptor(int id, const char* name) {
  return {.id = id,
          .name = name,
          .NewState = NewState,
          .Init = Init,
          .Finalize = Finalize,
          .SetOption = SetOption,
          .FindQueue = FindQueue,
          .CompareQueueName = CompareQueueName,
          .GetQueueName = GetQueueName};
}

const orvex::BackEnd kCups = FuzzDescriptor(orvex::kCupsBackEnd, "fuzz cups");
const orvex::BackEnd kLprng = FuzzDescriptor(orvex::kLprngBackEnd, "fuzz lprng");
const orvex::BackEnd kBsd = FuzzDescriptor(orvex::kBsdBackEnd, "fuzz bsd");
const orvex::BackEnd* const kRegistry[] = {&kCups, &kLprng, &kBsd, nullptr};

void Quiet(const char*, ...) {}
void QuietXml(void*, const char*, ...) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  xmlSetGenericErrorFunc(nullptr, QuietXml);
  orvex::SetReporter(Quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orvex::AppContext context(orvex::SystemPaths(), kRegistry);
  context.config = orvex::ParseConfigText(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!context.config) return 0;
  if (xmlNode* root = xmlDocGetRootElement(context.config.get())) {
    xmlSetProp(root, reinterpret_cast<const xmlChar*>("root"),
               reinterpret_cast<const xmlChar*>(ORVEX_SOURCE_DIR "/examples"));
  }
  // A failed Init still builds the printers, which are what is fuzzed.
  static_cast<void>(orvex::StartFromDocument(context));
  std::vector<std::string> queues;
  for (const orvex::PrinterEntry& entry : context.printers) queues.push_back(entry.queue);
  for (const std::string& queue : queues) {
    orvex::PrinterEntry* entry = orvex::FindPrinter(context, queue.c_str());
    orvex::PrinterOption(entry, "PageSize");
    orvex::PrinterAttr(entry, "device");
  }
  orvex::SetDebug(false);
  return 0;
}
