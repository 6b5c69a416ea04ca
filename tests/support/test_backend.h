// A spooler backend for tests, put in place of the built-in registry.
//
// It answers to the ids 1, 2 and 3 (so any configured system selects it),
// records every call it receives in order, and knows the queues the test
// names before start-up. Init creates one record per known queue and
// Finalize frees them, as the real backends do. CompareQueueName accepts a
// queue's name or one of its aliases, exactly; FindQueue asks it.
#ifndef ORVEX_TESTS_SUPPORT_TEST_BACKEND_H_
#define ORVEX_TESTS_SUPPORT_TEST_BACKEND_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/backend.h"

namespace orvex::test {

struct TestQueue : QueueRecord {
  std::string name;
  std::vector<std::string> aliases;
};

struct TestBackEndState {
  // Set by the test before start-up.
  struct KnownQueue {
    std::string name;
    std::vector<std::string> aliases;
  };
  std::vector<KnownQueue> known;
  int initResult = 1;
  int finalizeResult = 1;

  // Filled by the backend.
  std::vector<std::unique_ptr<TestQueue>> queues;
  std::vector<std::pair<std::string, std::optional<std::string>>> options;
  // "Init", "Finalize", "SetOption <name>", "FindQueue <name>" in call order.
  std::vector<std::string> calls;
};

// What the test backend saw; reset by every ScopedTestBackEnd. The test
// reads it after the code under test has let its backend go, so it lives
// outside the backend's own state.
TestBackEndState& TestBackEnd();

// The three descriptors the test registry holds: ids 1, 2, 3.
extern const BackEnd kTestCups;
extern const BackEnd kTestLprng;
extern const BackEnd kTestBsd;

// The null-terminated test registry.
const BackEnd* const* TestBackEnds();

// A fresh TestBackEndState for one test; the code under test selects from
// TestBackEnds() (the configuration tests hand it to start-up).
class ScopedTestBackEnd {
 public:
  ScopedTestBackEnd();
  ScopedTestBackEnd(const ScopedTestBackEnd&) = delete;
  ScopedTestBackEnd& operator=(const ScopedTestBackEnd&) = delete;

  void Know(const std::string& name, std::vector<std::string> aliases = {});
};

}  // namespace orvex::test

#endif  // ORVEX_TESTS_SUPPORT_TEST_BACKEND_H_
