/*
 * Compares the Authorization values for Basic and Digest logins with strings worked out
 * beforehand, including the length limit of the Basic pair.
 */
#include "backend/cups/cups_auth.h"

#include <gtest/gtest.h>

#include <string>

namespace orvex {
namespace {

TEST(BasicAuthorizationTest, EncodesUserColonPassword) {
  EXPECT_EQ(BasicAuthorization("alice", "secret"), "Basic YWxpY2U6c2VjcmV0");
}

TEST(BasicAuthorizationTest, CutsThePairTo254Bytes) {
  const std::string user(200, 'u');
  const std::string password(100, 'p');
  const std::string value = BasicAuthorization(user.c_str(), password.c_str());
  // 254 bytes encode to 340 characters, ending in one padding character.
  ASSERT_EQ(value.size(), 6u + 340u);
  // 200 bytes of 'u', the colon and 53 of 'p' make 254, which is 84 groups of three and two bytes
  // over. The tail decodes to five 'p'.
  EXPECT_EQ(value.substr(value.size() - 8), "cHBwcHA=");
}

TEST(DigestAuthorizationTest, AnswersOverMethodAndResourceWithoutQop) {
  // MD5(MD5("alice:Orvex:secret") ":abc123:" MD5("POST:/")).
  EXPECT_EQ(DigestAuthorization("alice", "secret", "Orvex", "abc123", "POST", "/"),
            "Digest username=\"alice\", realm=\"Orvex\", nonce=\"abc123\", "
            "response=\"e201a8c6758884018c2913b6d4dff88e\"");
}

TEST(DigestAuthorizationTest, ResourceChangesTheResponse) {
  // Just the resource differs, so a response made for one path does not fit another.
  EXPECT_NE(DigestAuthorization("alice", "secret", "Orvex", "abc123", "POST", "/"),
            DigestAuthorization("alice", "secret", "Orvex", "abc123", "POST", "/admin"));
}

}  // namespace
}  // namespace orvex
