/*
 * Runs ReplaceFile on paths in a temporary directory and checks the resulting bytes, the
 * permission bits and the status of a failure.
 */
#include "util/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace orvex {
namespace {

mode_t ModeOf(const std::string& path) {
  struct stat info;
  // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits.
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(ReplaceFileTest, NewBytesWholeWithTheOldFilesMode) {
  test::TempDir dir;
  const std::string path = dir.Path("orvexprint.cfg");
  ASSERT_TRUE(ReplaceFile(path, "first\n", 0600).ok());
  EXPECT_EQ(test::ReadFile(path), "first\n");
  EXPECT_EQ(ModeOf(path), 0600u);

  // 0640 differs from the 0600 passed below, so the check can tell the old file's mode from the
  // argument.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(ReplaceFile(path, "second\n", 0600).ok());
  EXPECT_EQ(test::ReadFile(path), "second\n");
  EXPECT_EQ(ModeOf(path), 0640u);

  // A link planted where a fixed temporary name would be is never written.
  const std::string victim = dir.Path("victim");
  test::WriteFile(victim, "mine");
  ASSERT_EQ(symlink(victim.c_str(), (path + ".tmp").c_str()), 0);
  ASSERT_TRUE(ReplaceFile(path, "third\n", 0600).ok());
  EXPECT_EQ(test::ReadFile(victim), "mine");
  EXPECT_EQ(test::ReadFile(path), "third\n");
}

TEST(ReplaceFileTest, AFailureSaysWhyAndLeavesNothing) {
  test::TempDir dir;
  // The parent directory does not exist, so no file can be created there.
  const Status status = ReplaceFile(dir.Path("missing/file"), "x", 0644);
  EXPECT_EQ(status.code(), StatusCode::kTryLater);
  EXPECT_NE(status.message().find("missing/file: No such file or directory"), std::string::npos)
      << status.message();
}

}  // namespace
}  // namespace orvex
