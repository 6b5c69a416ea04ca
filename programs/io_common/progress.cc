#include "programs/io_common/progress.h"

#include <utility>

#include "programs/io_common/say.h"

namespace orvex::io {
namespace {

// Often enough to watch a large job, seldom enough to keep the log short.
constexpr std::chrono::seconds kInterval(5);

}  // namespace

Progress::Progress(std::string destination)
    : destination_(std::move(destination)), last_said_(std::chrono::steady_clock::now()) {}

void Progress::Add(uint64_t bytes) {
  total_ += bytes;
  auto now = std::chrono::steady_clock::now();
  if (now - last_said_ < kInterval) return;
  last_said_ = now;
  Say("sent %llu bytes to %s", static_cast<unsigned long long>(total_), destination_.c_str());
}

}  // namespace orvex::io
