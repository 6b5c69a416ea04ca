/*
 * Checks that a status keeps its kind and its message without trailing line feeds, and that a
 * result carries either a value or such a status.
 */
#include "util/status.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace orvex {
namespace {

TEST(StatusTest, AFailureIsOneLineOfItsKind) {
  struct Case {
    Status status;
    StatusCode code;
    std::string message;
  } cases[] = {
      {Status::Ok(), StatusCode::kOk, ""},
      {Status::TryLater("printer away"), StatusCode::kTryLater, "printer away"},
      {Status::Never("bad value\n"), StatusCode::kNever, "bad value"},
      {Status::GaveUp("past give-up\n\n"), StatusCode::kGaveUp, "past give-up"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.status.code(), c.code) << c.message;
    EXPECT_EQ(c.status.ok(), c.code == StatusCode::kOk) << c.message;
    // All line feeds at the end are dropped, not just one: the last case has two.
    EXPECT_EQ(c.status.message(), c.message);
  }
}

TEST(StatusTest, ResultHoldsAMoveOnlyValueOrTheFailure) {
  Result<std::unique_ptr<int>> value(std::make_unique<int>(7));
  ASSERT_TRUE(value.ok());
  EXPECT_TRUE(value.status().ok());
  // The pointer cannot be copied, so the result must be given up as an rvalue to hand it over.
  std::unique_ptr<int> taken = std::move(value).value();
  EXPECT_EQ(*taken, 7);

  Result<std::unique_ptr<int>> failed(Status::Never("no such printer"));
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.status(), Status::Never("no such printer"));
}

}  // namespace
}  // namespace orvex
