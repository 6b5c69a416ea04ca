/*
 * Checks descriptor and stream ownership by asking the kernel whether a descriptor number is still
 * open after each move, release, reset or failure.
 */
#include "util/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <utility>

namespace orvex {
namespace {

// F_GETFD changes nothing and fails on a number that is not open.
bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFdTest, ClosesWhatItOwnsOnce) {
  int fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  {
    UniqueFd owner(fd);
    UniqueFd moved = std::move(owner);
    EXPECT_FALSE(owner);
    EXPECT_EQ(moved.get(), fd);
    owner = std::move(moved);
    EXPECT_EQ(owner.get(), fd);
    EXPECT_TRUE(IsOpen(fd));
  }
  EXPECT_FALSE(IsOpen(fd));

  fd = open("/dev/null", O_RDONLY);
  UniqueFd released(fd);
  EXPECT_EQ(released.Release(), fd);
  EXPECT_FALSE(released);
  // Resetting an emptied owner must not close the descriptor it gave up.
  released.Reset();
  EXPECT_TRUE(IsOpen(fd));
  close(fd);
}

TEST(StreamTest, StreamFromFdOwnsTheDescriptorOrClosesIt) {
  int fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  Stream stream = StreamFromFd(UniqueFd(fd), "r");
  ASSERT_TRUE(stream);
  EXPECT_EQ(fileno(stream.get()), fd);
  stream.reset();
  EXPECT_FALSE(IsOpen(fd));

  fd = open("/dev/null", O_RDONLY);
  // The descriptor is handed over even when no stream can be made, so the failure must close it.
  EXPECT_FALSE(StreamFromFd(UniqueFd(fd), "not a mode"));
  EXPECT_FALSE(IsOpen(fd));
}

TEST(StreamTest, CloseStreamSaysWhetherTheDataArrived) {
  struct Case {
    const char* path;
    bool arrives;
  } cases[] = {{"/dev/null", true}, {"/dev/full", false}};
  for (const Case& c : cases) {
    Stream stream(std::fopen(c.path, "w"));
    ASSERT_TRUE(stream) << c.path;
    // Four bytes stay in the stdio buffer, so /dev/full reports its error only when closing
    // flushes them.
    std::fputs("data", stream.get());
    EXPECT_EQ(CloseStream(std::move(stream)), c.arrives) << c.path;
  }
  EXPECT_FALSE(CloseStream(Stream()));
}

}  // namespace
}  // namespace orvex
