#include "backend/backend.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test_backend.h"

namespace orvex {
namespace {

using test::ScopedTestBackEnd;
using test::TestBackEnd;

class RegistryTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ReleaseBackEnd();
    SetBackEndRegistry(nullptr);
  }
};

TEST_F(RegistryTest, BuiltInDescriptorsAnswerToTheirIds) {
  struct Case {
    int id;
    const char* name;
  } cases[] = {{1, "CUPS v1.1"}, {2, "LPRng"}, {3, "BSD LPR"}};
  for (const Case& c : cases) {
    const BackEnd* backend = SelectBackEnd(c.id);
    ASSERT_NE(backend, nullptr) << c.id;
    EXPECT_EQ(backend->id, c.id);
    EXPECT_STREQ(backend->name, c.name);
    EXPECT_EQ(CurrentBackEnd(), backend);
  }
}

TEST_F(RegistryTest, IdsWithoutDescriptorLeaveNoBackend) {
  for (int id : {0, 4, 5, -1, 99}) {
    ASSERT_NE(SelectBackEnd(2), nullptr);
    EXPECT_EQ(SelectBackEnd(id), nullptr) << id;
    EXPECT_EQ(CurrentBackEnd(), nullptr) << id;
  }
}

TEST_F(RegistryTest, ReselectingFinalizesTheOldBackendFirst) {
  ScopedTestBackEnd scoped;
  ASSERT_EQ(SelectBackEnd(1), &test::kTestCups);
  EXPECT_TRUE(TestBackEnd().calls.empty());

  EXPECT_EQ(SelectBackEnd(3), &test::kTestBsd);
  EXPECT_EQ(TestBackEnd().calls, std::vector<std::string>{"Finalize"});

  // Even a search that finds nothing ends the current backend.
  EXPECT_EQ(SelectBackEnd(5), nullptr);
  EXPECT_EQ(TestBackEnd().calls, (std::vector<std::string>{"Finalize", "Finalize"}));
  EXPECT_EQ(CurrentBackEnd(), nullptr);

  // Nothing current: nothing to finalise.
  EXPECT_EQ(SelectBackEnd(5), nullptr);
  EXPECT_EQ(TestBackEnd().calls.size(), 2u);
}

TEST_F(RegistryTest, FirstDescriptorWithTheIdWins) {
  static const BackEnd second = {kLprngBackEnd, "second", nullptr, nullptr, {}, nullptr, {},
                                 nullptr, nullptr, {}, nullptr, {}};
  static const BackEnd* const registry[] = {&test::kTestCups, &test::kTestLprng, &second, nullptr};
  SetBackEndRegistry(registry);
  EXPECT_EQ(SelectBackEnd(2), &test::kTestLprng);
}

TEST_F(RegistryTest, ReleaseGivesFinalizeResult) {
  ScopedTestBackEnd scoped;
  EXPECT_EQ(ReleaseBackEnd(), 0);
  EXPECT_TRUE(TestBackEnd().calls.empty());

  TestBackEnd().finalizeResult = 7;
  ASSERT_NE(SelectBackEnd(2), nullptr);
  EXPECT_EQ(ReleaseBackEnd(), 7);
  EXPECT_EQ(CurrentBackEnd(), nullptr);
  EXPECT_EQ(TestBackEnd().calls, std::vector<std::string>{"Finalize"});
  EXPECT_EQ(ReleaseBackEnd(), 0);
  EXPECT_EQ(TestBackEnd().calls.size(), 1u);
}

TEST_F(RegistryTest, FinalizeFreesTheQueueRecords) {
  ScopedTestBackEnd scoped;
  scoped.Know("lp");
  const BackEnd* backend = SelectBackEnd(1);
  ASSERT_EQ(backend->Init(), 1);
  QueueRecord* record = backend->FindQueue("lp");
  ASSERT_NE(record, nullptr);
  EXPECT_STREQ(backend->GetQueueName(record), "lp");
  EXPECT_STREQ(backend->GetQueueName(nullptr), "");
  ReleaseBackEnd();
  EXPECT_TRUE(TestBackEnd().queues.empty());
}

TEST(BackEndDescriptor, SlotsKeepTheirPlaces) {
  // Slot n lies at id, name, then n pointers: the named operations sit at
  // slots 0, 1, 7, 12, 13 and 23.
  const size_t base = offsetof(BackEnd, Init);
  EXPECT_EQ(offsetof(BackEnd, Finalize) - base, 1 * sizeof(void*));
  EXPECT_EQ(offsetof(BackEnd, SetOption) - base, 7 * sizeof(void*));
  EXPECT_EQ(offsetof(BackEnd, FindQueue) - base, 12 * sizeof(void*));
  EXPECT_EQ(offsetof(BackEnd, CompareQueueName) - base, 13 * sizeof(void*));
  EXPECT_EQ(offsetof(BackEnd, GetQueueName) - base, 23 * sizeof(void*));
  EXPECT_EQ(sizeof(BackEnd) - base, 50 * sizeof(void*));
}

}  // namespace
}  // namespace orvex
