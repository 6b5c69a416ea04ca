#include "backend/backend.h"

namespace orvex {
namespace {

const BackEnd* const kRegistry[] = {&kCupsDescriptor, &kLprngDescriptor, &kBsdDescriptor, nullptr};

const BackEnd* const* g_registry = kRegistry;
const BackEnd* g_current = nullptr;

}  // namespace

const BackEnd* SelectBackEnd(int id) {
  if (g_current) {
    if (g_current->Finalize) g_current->Finalize();
    g_current = nullptr;
  }
  for (const BackEnd* const* entry = g_registry; *entry; ++entry) {
    if ((*entry)->id == id) {
      g_current = *entry;
      return g_current;
    }
  }
  return nullptr;
}

int ReleaseBackEnd() {
  if (!g_current) return 0;
  int result = g_current->Finalize ? g_current->Finalize() : 1;
  g_current = nullptr;
  return result;
}

const BackEnd* CurrentBackEnd() { return g_current; }

void SetBackEndRegistry(const BackEnd* const* registry) {
  g_registry = registry ? registry : kRegistry;
}

}  // namespace orvex
