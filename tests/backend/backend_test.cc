/*
 * Checks how SpoolerBackEnd::Select finds a descriptor by its id in a registry that ends in null,
 * and what the selected object does over its life. Finalize must run once, whether Release or the
 * destructor comes first. Most cases use the test descriptors, which log their calls in
 * TestBackEnd(). The last case pins the layout of the descriptor itself.
 */
#include "backend/backend.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_backend.h"

namespace orvex {
namespace {

using test::ScopedTestBackEnd;
using test::TestBackEnd;

TEST(RegistryTest, BuiltInDescriptorsAnswerToTheirIds) {
  struct Case {
    int id;
    const char* name;
  } cases[] = {{1, "CUPS v1.1"}, {2, "LPRng"}, {3, "BSD LPR"}};
  SystemPaths paths;
  // The CUPS entry is loaded as a module, so Select needs the directory that holds the one built
  // for this test.
  paths.backendModules = std::filesystem::path(ORVEX_CUPS_MODULE).parent_path();
  for (const Case& c : cases) {
    std::unique_ptr<SpoolerBackEnd> backend = SpoolerBackEnd::Select(c.id, paths);
    ASSERT_NE(backend, nullptr) << c.id;
    EXPECT_EQ(backend->id(), c.id);
    EXPECT_STREQ(backend->descriptor().name, c.name);
  }
}

TEST(RegistryTest, IdsWithoutDescriptorSelectNothing) {
  for (int id : {0, 4, 5, -1, 99}) {
    EXPECT_EQ(SpoolerBackEnd::Select(id, SystemPaths()), nullptr) << id;
  }
}

TEST(RegistryTest, ABackendIsFinalizedOnceWhenItGoes) {
  ScopedTestBackEnd scoped;
  auto backend = SpoolerBackEnd::Select(1, SystemPaths(), test::TestBackEnds());
  ASSERT_NE(backend, nullptr);
  EXPECT_EQ(&backend->descriptor(), &test::kTestCups);
  EXPECT_TRUE(TestBackEnd().calls.empty());

  // Replacing the selection finalises the old backend.
  backend = SpoolerBackEnd::Select(3, SystemPaths(), test::TestBackEnds());
  // The new backend exists before the assignment destroys the old one, and the single "Finalize"
  // belongs to the old one.
  EXPECT_EQ(&backend->descriptor(), &test::kTestBsd);
  EXPECT_EQ(TestBackEnd().calls, std::vector<std::string>{"Finalize"});
  backend.reset();
  EXPECT_EQ(TestBackEnd().calls, (std::vector<std::string>{"Finalize", "Finalize"}));
}

TEST(RegistryTest, FirstDescriptorWithTheIdWins) {
  // Shares id 2 with the test LPRng descriptor, which stands before it in the list.
  static const BackEnd second = {.id = kLprngBackEnd, .name = "second"};
  static const BackEnd* const registry[] = {&test::kTestCups, &test::kTestLprng, &second, nullptr};
  EXPECT_EQ(&SpoolerBackEnd::Select(2, SystemPaths(), registry)->descriptor(), &test::kTestLprng);
}

TEST(RegistryTest, MissingSlotsAnswerAsABackendThatKnowsNothing) {
  // Every operation left out is null.
  static const BackEnd empty = {.id = kCupsBackEnd, .name = "empty"};
  static const BackEnd* const registry[] = {&empty, nullptr};
  auto backend = SpoolerBackEnd::Select(1, SystemPaths(), registry);
  ASSERT_NE(backend, nullptr);
  backend->SetOption("user", "x");
  EXPECT_EQ(backend->Init(), 0);
  EXPECT_EQ(backend->FindQueue("lp"), nullptr);
  // The answer is an empty string and not null, so callers can use it as text without a check.
  EXPECT_STREQ(backend->GetQueueName(nullptr), "");
  EXPECT_EQ(backend->Release(), 1);
}

TEST(RegistryTest, ReleaseGivesFinalizeResultOnce) {
  ScopedTestBackEnd scoped;
  // 7 differs from the 1 given without a Finalize and from the 0 of a repeated Release, so it can
  // only come from Finalize itself.
  TestBackEnd().finalizeResult = 7;
  auto backend = SpoolerBackEnd::Select(2, SystemPaths(), test::TestBackEnds());
  EXPECT_EQ(backend->Release(), 7);
  EXPECT_EQ(TestBackEnd().calls, std::vector<std::string>{"Finalize"});
  EXPECT_EQ(backend->Release(), 0);
  // The destructor must see that Release has already finalized; the log stays at one call.
  backend.reset();
  EXPECT_EQ(TestBackEnd().calls.size(), 1u);
}

TEST(RegistryTest, FinalizeFreesTheQueueRecords) {
  ScopedTestBackEnd scoped;
  scoped.Know("lp");
  auto backend = SpoolerBackEnd::Select(1, SystemPaths(), test::TestBackEnds());
  ASSERT_EQ(backend->Init(), 1);
  QueueRecord* record = backend->FindQueue("lp");
  ASSERT_NE(record, nullptr);
  EXPECT_STREQ(backend->GetQueueName(record), "lp");
  EXPECT_STREQ(backend->GetQueueName(nullptr), "");
  // After this `record` must not be used, since its backend is gone.
  backend.reset();
  EXPECT_TRUE(TestBackEnd().queues.empty());
}

TEST(BackEndDescriptor, SlotsKeepTheirPlaces) {
  // Slot n lies at id, name, the state maker, then n pointers: the named
  // operations sit at slots 0, 1, 7, 12, 13 and 23.
  const size_t base = offsetof(BackEnd, Init);
  EXPECT_EQ(offsetof(BackEnd, Finalize) - base, 1 * sizeof(void*));
  EXPECT_EQ(offsetof(BackEnd, SetOption) - base, 7 * sizeof(void*));
  EXPECT_EQ(offsetof(BackEnd, FindQueue) - base, 12 * sizeof(void*));
  EXPECT_EQ(offsetof(BackEnd, CompareQueueName) - base, 13 * sizeof(void*));
  EXPECT_EQ(offsetof(BackEnd, GetQueueName) - base, 23 * sizeof(void*));
  // Nothing may follow the last slot. With 8-byte pointers FindQueue lies 96 bytes from the base
  // and the slots take 400. A module built with another layout would be called through the wrong
  // pointers.
  EXPECT_EQ(sizeof(BackEnd) - base, 50 * sizeof(void*));
}

}  // namespace
}  // namespace orvex
