// A shared object loaded into the process at run time: the one place the
// program calls dlopen.
//
// A module is loaded with every symbol bound at once (a missing library or
// symbol fails the load, not a later call) and its symbols kept out of the
// global scope. It is never unmapped: the libraries it brings in (libcups
// and its TLS and DNS-SD stacks) leave thread-key destructors and exit
// handlers that must stay callable until the process ends, so dropping a
// LoadedModule only gives back its reference.
#ifndef ORVEX_UTIL_LOADED_MODULE_H_
#define ORVEX_UTIL_LOADED_MODULE_H_

#include <string>
#include <utility>

namespace orvex {

class LoadedModule {
 public:
  // The module at `path`; an empty handle with `error` set (dlerror's text)
  // when it cannot be loaded.
  static LoadedModule Open(const std::string& path);

  LoadedModule(LoadedModule&& other) noexcept
      : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}
  LoadedModule& operator=(LoadedModule&& other) noexcept;
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;
  ~LoadedModule();

  explicit operator bool() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }

  // The address of the module's symbol `name`, or null (with error() set).
  void* Symbol(const char* name);

 private:
  LoadedModule(void* handle, std::string error) : handle_(handle), error_(std::move(error)) {}
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace orvex

#endif  // ORVEX_UTIL_LOADED_MODULE_H_
