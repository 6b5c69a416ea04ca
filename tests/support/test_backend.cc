/*
 * Plays a spooler backend by giving three descriptors the same functions over one shared g_state.
 * A test first constructs ScopedTestBackEnd, which resets that state, and names its queues with
 * Know; Init then turns the known names into records that FindQueue hands out. The recorded calls
 * and options outlast Finalize, so they can be checked after shutdown.
 */
#include "tests/support/test_backend.h"

#include <utility>

namespace orvex::test {
namespace {

TestBackEndState g_state;

int Init(BackEndState&) {
  g_state.calls.push_back("Init");
  for (const TestBackEndState::KnownQueue& known : g_state.known) {
    auto queue = std::make_unique<TestQueue>();
    queue->name = known.name;
    queue->aliases = known.aliases;
    g_state.queues.push_back(std::move(queue));
  }
  return g_state.initResult;
}

int Finalize(BackEndState&) {
  g_state.calls.push_back("Finalize");
  // Frees the records, so pointers returned earlier by FindQueue or GetQueueName end here.
  g_state.queues.clear();
  return g_state.finalizeResult;
}

void SetOption(BackEndState&, const char* name, const char* value) {
  g_state.calls.push_back(std::string("SetOption ") + name);
  // A null value is kept as nullopt, which stays distinct from an empty string.
  g_state.options.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
}

int CompareQueueName(BackEndState&, QueueRecord* record, const char* name) {
  auto* queue = static_cast<TestQueue*>(record);
  // Zero means a match, as with strcmp. These comparisons are not recorded in `calls`.
  if (queue->name == name) return 0;
  for (const std::string& alias : queue->aliases) {
    if (alias == name) return 0;
  }
  return 1;
}

QueueRecord* FindQueue(BackEndState& state, const char* name) {
  g_state.calls.push_back(std::string("FindQueue ") + name);
  for (auto& queue : g_state.queues) {
    if (CompareQueueName(state, queue.get(), name) == 0) return queue.get();
  }
  return nullptr;
}

const char* GetQueueName(BackEndState&, QueueRecord* record) {
  return record ? static_cast<TestQueue*>(record)->name.c_str() : "";
}

// Only addresses are needed here, so the descriptors may be defined further down.
const BackEnd* const kRegistry[] = {&kTestCups, &kTestLprng, &kTestBsd, nullptr};

}  // namespace

// The three differ in their id and name alone.
constexpr BackEnd TestDescriptor(int id, const char* name) {
  return {.id = id,
          .name = name,
          .Init = Init,
          .Finalize = Finalize,
          .SetOption = SetOption,
          .FindQueue = FindQueue,
          .CompareQueueName = CompareQueueName,
          .GetQueueName = GetQueueName};
}

const BackEnd kTestCups = TestDescriptor(kCupsBackEnd, "Test CUPS");
const BackEnd kTestLprng = TestDescriptor(kLprngBackEnd, "Test LPRng");
const BackEnd kTestBsd = TestDescriptor(kBsdBackEnd, "Test BSD");

TestBackEndState& TestBackEnd() { return g_state; }

const BackEnd* const* TestBackEnds() { return kRegistry; }

// Assigning a new state also frees any records left by a test that never reached Finalize.
ScopedTestBackEnd::ScopedTestBackEnd() { g_state = TestBackEndState(); }

void ScopedTestBackEnd::Know(const std::string& name, std::vector<std::string> aliases) {
  g_state.known.push_back({name, std::move(aliases)});
}

}  // namespace orvex::test
