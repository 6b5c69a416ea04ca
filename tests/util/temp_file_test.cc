// Temporary files for job bytes leave no name behind, in the directory
// TMPDIR names.
#include "util/temp_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace orvex {
namespace {

class TempFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An unset TMPDIR leaves saved_ empty, which TearDown tells apart from one set to an empty
    // string, so that each is put back as it was.
    if (const char* saved = std::getenv("TMPDIR")) saved_ = saved;
  }
  void TearDown() override {
    if (saved_) setenv("TMPDIR", saved_->c_str(), 1);
    else unsetenv("TMPDIR");
  }
  std::optional<std::string> saved_;
};

TEST_F(TempFileTest, UnnamedPrivateAndUsable) {
  test::TempDir dir;
  // The parent of a path inside the directory is the directory itself, without a trailing slash to
  // upset the comparison below.
  const std::string where = std::filesystem::path(dir.Path("x")).parent_path();
  setenv("TMPDIR", where.c_str(), 1);
  EXPECT_EQ(TempDirectory(), where);
  UniqueFd fd = MakeUnnamedTempFile("orvex-test");
  ASSERT_TRUE(fd) << std::strerror(errno);
  ASSERT_EQ(write(fd.get(), "job", 3), 3);
  char back[3] = {};
  // The write left the offset at 3, so the read names offset 0 instead of relying on the current
  // position.
  ASSERT_EQ(pread(fd.get(), back, 3, 0), 3);
  EXPECT_EQ(std::string(back, 3), "job");
  struct stat info;
  ASSERT_EQ(fstat(fd.get(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_TRUE(std::filesystem::is_empty(where)) << "no name is left in the directory";
}

TEST_F(TempFileTest, DefaultsAndFailures) {
  unsetenv("TMPDIR");
  EXPECT_EQ(TempDirectory(), "/tmp");
  setenv("TMPDIR", "", 1);
  EXPECT_EQ(TempDirectory(), "/tmp") << "an empty TMPDIR names no directory";
  setenv("TMPDIR", "/nonexistent/orvex", 1);
  // Cleared first, so that a nonzero value afterwards must come from the failed creation.
  errno = 0;
  EXPECT_FALSE(MakeUnnamedTempFile("orvex-test"));
  EXPECT_NE(errno, 0);
}

}  // namespace
}  // namespace orvex
