/*
 * Picks one backend descriptor from a null-terminated table, pairs it with a freshly made state
 * and forwards calls through the descriptor's function pointers. Each forwarder tests its slot
 * first and gives a neutral answer for a null one. The destructor goes through Release, whose flag
 * keeps Finalize to a single run.
 */
#include "backend/backend.h"

#include "backend/cups_module.h"

namespace orvex {
namespace {

// Select stops at the null entry, as no length is kept; a new descriptor must go before it.
const BackEnd* const kRegistry[] = {&kCupsModuleDescriptor, &kLprngDescriptor, &kBsdDescriptor, nullptr};

}  // namespace

const BackEnd* const* BuiltInBackEnds() { return kRegistry; }

std::unique_ptr<SpoolerBackEnd> SpoolerBackEnd::Select(int id, const SystemPaths& paths,
                                                       const BackEnd* const* registry) {
  for (const BackEnd* const* entry = registry; *entry; ++entry) {
    if ((*entry)->id != id) continue;
    // Without a NewState a plain BackEndState stands in, because the forwarders dereference state_
    // unconditionally.
    std::unique_ptr<BackEndState> state =
        (*entry)->NewState ? (*entry)->NewState(**entry, paths) : std::make_unique<BackEndState>();
    if (!state) return nullptr;
    return std::unique_ptr<SpoolerBackEnd>(new SpoolerBackEnd(*entry, std::move(state)));
  }
  return nullptr;
}

SpoolerBackEnd::~SpoolerBackEnd() { Release(); }

void SpoolerBackEnd::SetOption(const char* name, const char* value) {
  if (descriptor_->SetOption) descriptor_->SetOption(*state_, name, value);
}

int SpoolerBackEnd::Init() { return descriptor_->Init ? descriptor_->Init(*state_) : 0; }

QueueRecord* SpoolerBackEnd::FindQueue(const char* name) {
  return descriptor_->FindQueue ? descriptor_->FindQueue(*state_, name) : nullptr;
}

int SpoolerBackEnd::CompareQueueName(QueueRecord* queue, const char* name) {
  // Nonzero means unequal, as with strcmp; 0 would claim a match.
  return descriptor_->CompareQueueName ? descriptor_->CompareQueueName(*state_, queue, name) : 1;
}

const char* SpoolerBackEnd::GetQueueName(QueueRecord* queue) {
  return descriptor_->GetQueueName ? descriptor_->GetQueueName(*state_, queue) : "";
}

int SpoolerBackEnd::Release() {
  if (released_) return 0;
  released_ = true;
  return descriptor_->Finalize ? descriptor_->Finalize(*state_) : 1;
}

}  // namespace orvex
