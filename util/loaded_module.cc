/*
 * Owns one dlopen reference per object, which moves pass on and the destructor gives back, and
 * copies dlerror's text at once because the loader may overwrite it.
 */
#include "util/loaded_module.h"

#include <dlfcn.h>

namespace orvex {
namespace {

std::string LastError() {
  const char* text = dlerror();
  return text ? text : "unknown dynamic loader error";
}

}  // namespace

LoadedModule LoadedModule::Open(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  return handle ? LoadedModule(handle, {}) : LoadedModule(nullptr, LastError());
}

LoadedModule& LoadedModule::operator=(LoadedModule&& other) noexcept {
  if (this != &other) {
    if (handle_) dlclose(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    error_ = std::move(other.error_);
  }
  return *this;
}

LoadedModule::~LoadedModule() {
  if (handle_) dlclose(handle_);
}

void* LoadedModule::Symbol(const char* name) {
  if (!handle_) return nullptr;
  // Discards any older error, so that LastError below reports this lookup's failure and not an
  // earlier one.
  dlerror();
  void* address = dlsym(handle_, name);
  if (!address) error_ = LastError();
  return address;
}

}  // namespace orvex
