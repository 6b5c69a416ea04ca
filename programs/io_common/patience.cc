#include "programs/io_common/patience.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

namespace orvex::io {
namespace {

// The variable's value when set, checked against [low, high].
Expected<int> Setting(const char* name, int fallback, int low, int high) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  int value = 0;
  const char* end = text + std::strlen(text);
  auto [stop, error] = std::from_chars(text, end, value);
  if (error != std::errc() || stop != end || value < low || value > high) {
    return Never(std::string(name) + "=" + text + " is not a whole number from " + std::to_string(low) +
                 " to " + std::to_string(high));
  }
  return value;
}

}  // namespace

Expected<Patience> PatienceFromEnvironment() {
  Patience patience;
  Expected<int> timeout = Setting("ORVEX_TIMEOUT", 60, 1, 3600);
  if (!timeout.ok()) return timeout.failure();
  Expected<int> retries = Setting("ORVEX_RETRIES", 3, 0, 10);
  if (!retries.ok()) return retries.failure();
  patience.timeout = std::chrono::seconds(timeout.value());
  patience.retries = retries.value();
  return patience;
}

}  // namespace orvex::io
