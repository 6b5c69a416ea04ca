// Waiting in tests for something another process does.
#ifndef ORVEX_TESTS_SUPPORT_EVENTUALLY_H_
#define ORVEX_TESTS_SUPPORT_EVENTUALLY_H_

#include <unistd.h>

#include <chrono>

namespace orvex::test {

// Waits until `condition` holds, at most `limit`.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    usleep(10000);
  }
  return condition();
}

}  // namespace orvex::test

#endif  // ORVEX_TESTS_SUPPORT_EVENTUALLY_H_
