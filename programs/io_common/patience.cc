#include "programs/io_common/patience.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

namespace orvex::io {
namespace {

// The variable's value when set, checked against [low, high]; nullopt when
// it is unset or empty.
Result<std::optional<int>> Setting(const char* name, int low, int high) {
  const char* text = std::getenv(name);
  if (!text || !*text) return std::optional<int>();
  int value = 0;
  const char* end = text + std::strlen(text);
  auto [stop, error] = std::from_chars(text, end, value);
  if (error != std::errc() || stop != end || value < low || value > high) {
    return Status::Never(std::string(name) + "=" + text + " is not a whole number from " + std::to_string(low) +
                         " to " + std::to_string(high));
  }
  return std::optional<int>(value);
}

}  // namespace

Result<Patience> PatienceFromEnvironment() {
  Patience patience;
  Result<std::optional<int>> timeout = Setting("ORVEX_TIMEOUT", 1, 3600);
  if (!timeout.ok()) return timeout.status();
  Result<std::optional<int>> retries = Setting("ORVEX_RETRIES", 0, 10);
  if (!retries.ok()) return retries.status();
  // Thirty days: longer than any job is worth keeping a queue stopped for.
  Result<std::optional<int>> give_up = Setting("ORVEX_GIVE_UP", 1, 30 * 24 * 3600);
  if (!give_up.ok()) return give_up.status();
  if (timeout.value()) patience.timeout = std::chrono::seconds(*timeout.value());
  if (retries.value()) patience.retries = *retries.value();
  if (give_up.value()) patience.give_up = std::chrono::seconds(*give_up.value());
  if (const char* path = std::getenv("ORVEX_STATUS_FILE")) patience.status_file = path;
  return patience;
}

}  // namespace orvex::io
