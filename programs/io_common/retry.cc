#include "programs/io_common/retry.h"

#include <algorithm>
#include <thread>

#include "programs/io_common/say.h"

namespace orvex::io {

Status Retry(const Patience& patience, const std::function<TryResult(std::chrono::milliseconds)>& attempt) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + patience.timeout;
  const int tries = patience.retries + 1;
  const milliseconds share = patience.timeout / tries;
  seconds pause(1);
  for (int number = 1;; ++number) {
    const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
    TryResult result = attempt(std::max(milliseconds(1), std::min(share, left)));
    if (!result) return Ok();
    Failure failure = std::move(result->failure);
    const auto after = duration_cast<milliseconds>(deadline - steady_clock::now());
    if (!result->worth_retrying || number == tries || after < pause) {
      if (number > 1) failure.message = "gave up after " + std::to_string(number) + " tries: " + failure.message;
      return failure;
    }
    Say("%s; trying again in %lld s (try %d of %d)", failure.message.c_str(),
        static_cast<long long>(pause.count()), number, tries);
    std::this_thread::sleep_for(pause);
    pause *= 2;
  }
}

}  // namespace orvex::io
