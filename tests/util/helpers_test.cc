/*
 * Checks the small text, line-reading and stream-writing helpers, mostly with tables of inputs and
 * expected results. ReadLine is fed from MemoryStream, while WriteAll writes into a DrainedPipe,
 * whose thread collects the bytes for comparison with a Pattern, or into targets that fail. Tests
 * that use a DrainedPipe must close their stream before joining the reader, because only that
 * brings end of file.
 */
#include "util/helpers.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace orvex {
namespace {

// A stream over `content` held in memory.
struct MemoryStream {
  explicit MemoryStream(const std::string& content) : text(content) {
    // The stream reads directly from `text`, so the struct keeps its own copy for as long as the
    // stream is open.
    stream = fmemopen(text.data(), text.size(), "r");
  }
  ~MemoryStream() { std::fclose(stream); }
  std::string text;
  FILE* stream;
};

TEST(CurrentUserName, NamesTheEffectiveUser) {
  struct passwd* entry = getpwuid(geteuid());
  ASSERT_NE(entry, nullptr);
  std::string expected = entry->pw_name;
  EXPECT_EQ(CurrentUserName(), expected);
}

TEST(HasText, Cases) {
  struct Case {
    const char* text;
    int expected;
  } cases[] = {
      {nullptr, 0}, {"", 0}, {"   \t", 0}, {"\n\r\v\f", 0}, {" x ", 1}, {"x", 1}, {"\t\t.", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HasText(c.text), c.expected) << (c.text ? c.text : "(null)");
  }
}

TEST(TrimRight, Cases) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"abc \t\n", "abc"},
      {"abc", "abc"},
      {"  a b  ", "  a b"},
      {"   ", "   "},  // all white: left as it is
      {"", ""},
      {"x\r\n", "x"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    // TrimRight cuts the text in place, so it gets a writable copy of the literal.
    TrimRight(text.data());
    EXPECT_STREQ(text.c_str(), c.expected) << "input '" << c.text << "'";
  }
}

TEST(LastLineOfFile, TheReasonSaidLastAfterAnyAmountOfChatter) {
  struct Case {
    std::string said;
    std::string last;
  } cases[] = {
      {"", ""},
      {"\n\n", ""},
      {"Syntax Error: Couldn't read xref table\n", "Syntax Error: Couldn't read xref table"},
      {std::string(20000, 'x') + "\nthe reason\r\n", "the reason"},
      {"first\nsecond \n", "second"},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    // Writing truncates the file, so nothing of the previous case remains, and the fresh open
    // starts at its beginning.
    test::WriteFile(dir.Path("errors"), c.said);
    const int fd = open(dir.Path("errors").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(LastLineOfFile(fd), c.last) << c.said.substr(0, 40);
    close(fd);
  }
}

TEST(ReadLine, LinesEndAtEitherLineEndOrTheBufferSize) {
  struct Line {
    int count;
    const char* text;
  };
  struct Case {
    const char* input;
    int size;
    std::vector<Line> lines;
  } cases[] = {
      // The LF after a CR ends a line of its own.
      {"ab\r\ncd", 16, {{2, "ab"}, {0, ""}, {2, "cd"}}},
      // A line longer than the buffer continues in the next call.
      {"abcdef\n", 4, {{3, "abc"}, {3, "def"}, {0, ""}}},
  };
  // With size 4 a call returns at most three characters and the terminator: "abcdef\n" gives
  // "abc", then "def", and the newline left over makes the third call return 0 with an empty text.
  for (const Case& c : cases) {
    MemoryStream in(c.input);
    char buffer[16];
    for (const Line& line : c.lines) {
      EXPECT_EQ(ReadLine(in.stream, buffer, c.size), line.count) << c.input;
      EXPECT_STREQ(buffer, line.text) << c.input;
    }
  }
}

TEST(ReadLine, KeepsHighBytesAsData) {
  // The literal is split because "\xffb" would be read as one longer hex escape. As a signed char
  // 0xFF equals -1, the usual value of EOF, so it must not be taken for the end.
  MemoryStream in("a\xff" "b\n");
  char buffer[16];
  ASSERT_EQ(ReadLine(in.stream, buffer, sizeof buffer), 3);
  EXPECT_EQ(static_cast<unsigned char>(buffer[1]), 0xFF);
  EXPECT_EQ(buffer[2], 'b');
}

TEST(ReadLine, AfterEndOfFileLeavesTheBufferAlone) {
  MemoryStream in("last");
  char buffer[16];
  EXPECT_EQ(ReadLine(in.stream, buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "last");
  std::strcpy(buffer, "untouched");
  // A return of 0 can mean an empty line or the end of the stream. Here the buffer tells them
  // apart, since an empty line would have cleared it.
  EXPECT_EQ(ReadLine(in.stream, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "untouched");
}

TEST(ReadLine, EmptyStreamGivesAnEmptyTextFirst) {
  MemoryStream in("");
  char buffer[8] = "junk";
  // Unlike a call after earlier data, the first call on an empty stream does clear the buffer.
  EXPECT_EQ(ReadLine(in.stream, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
}

TEST(ReadLine, BufferOfOneByteReadsNothing) {
  MemoryStream in("xy\n");
  char buffer[1] = {'z'};
  // The single byte holds only the terminator, and nothing may be taken from the stream, as the
  // next read shows.
  EXPECT_EQ(ReadLine(in.stream, buffer, 1), 0);
  EXPECT_EQ(buffer[0], '\0');
  char rest[8];
  EXPECT_EQ(ReadLine(in.stream, rest, sizeof rest), 2);
  EXPECT_STREQ(rest, "xy");
}

// A pipe whose read end is drained by a thread into `received`.
class DrainedPipe {
 public:
  // Starts the reader at once, so a writer can send more than the pipe holds. The write end is not
  // closed by this class: it belongs to the stream the test opens on it, and joining blocks until
  // that stream is closed. `received` may be read only after Join, since the thread appends to it
  // without a lock.
  explicit DrainedPipe(bool slow) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    read_fd_ = fds[0];
    write_fd_ = fds[1];
    reader_ = std::thread([this, slow] {
      char buffer[4096];
      for (;;) {
        if (slow) usleep(200);
        ssize_t n = read(read_fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        received.append(buffer, static_cast<size_t>(n));
      }
    });
  }
  ~DrainedPipe() {
    if (reader_.joinable()) reader_.join();
    close(read_fd_);
  }
  int write_fd() const { return write_fd_; }
  // Waits until the reader saw end of file (the stream on the write end
  // must be closed first).
  void Join() { reader_.join(); }

  std::string received;

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
  std::thread reader_;
};

std::string Pattern(size_t length) {
  std::string data(length, '\0');
  // The i / 251 term shifts the letters by one every 251 bytes, so the text does not simply repeat
  // every 26 and misplaced blocks show up. data[0] is 'a', data[1] is 'h' and data[251] is 'q',
  // where it would otherwise be 'p'.
  for (size_t i = 0; i < length; ++i) data[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return data;
}

TEST(WriteAll, WritesMoreThanAPipeHoldsIntoAPipe) {
  DrainedPipe pipe_end(false);
  FILE* stream = fdopen(pipe_end.write_fd(), "w");
  ASSERT_NE(stream, nullptr);
  std::string data = Pattern(1 << 20);
  EXPECT_EQ(WriteAll(stream, data.data(), data.size()), data.size());
  std::fclose(stream);
  pipe_end.Join();
  EXPECT_TRUE(pipe_end.received == data) << "received " << pipe_end.received.size() << " bytes";
}

// A non-blocking pipe with a slow reader makes writes end short with
// EAGAIN over and over; every byte must still arrive once, in order.
TEST(WriteAll, RetriesWouldBlockWritesWithoutLosingOrRepeatingData) {
  for (bool buffered : {false, true}) {
    DrainedPipe pipe_end(true);
    int flags = fcntl(pipe_end.write_fd(), F_GETFL);
    fcntl(pipe_end.write_fd(), F_SETFL, flags | O_NONBLOCK);
    FILE* stream = fdopen(pipe_end.write_fd(), "w");
    ASSERT_NE(stream, nullptr);
    // Has to come before any other operation on the stream.
    if (!buffered) setvbuf(stream, nullptr, _IONBF, 0);
    std::string data = Pattern(512 * 1024 + 17);
    EXPECT_EQ(WriteAll(stream, data.data(), data.size()), data.size()) << "buffered " << buffered;
    // Whatever the stream still buffers must go out as well.
    while (std::fflush(stream) != 0 && errno == EAGAIN) {
      std::clearerr(stream);
      usleep(1000);
    }
    std::fclose(stream);
    pipe_end.Join();
    EXPECT_EQ(pipe_end.received.size(), data.size()) << "buffered " << buffered;
    EXPECT_TRUE(pipe_end.received == data) << "buffered " << buffered;
  }
}

TEST(WriteAll, StopsAtAFailedWrite) {
  FILE* stream = std::fopen("/dev/full", "w");
  ASSERT_NE(stream, nullptr);
  // Every write to /dev/full fails for lack of space. Without a buffer the failure appears inside
  // WriteAll and not at a later flush.
  setvbuf(stream, nullptr, _IONBF, 0);
  std::string data(1000, 'x');
  EXPECT_LT(WriteAll(stream, data.data(), data.size()), data.size());
  std::fclose(stream);
}

TEST(WriteAll, StopsWhenTheReaderIsGone) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  struct sigaction ignore {};
  struct sigaction previous {};
  // Writing to a pipe without a reader raises SIGPIPE, which would end the test program; when it
  // is ignored, the write fails with an error.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  FILE* stream = fdopen(fds[1], "w");
  std::string data(200000, 'y');
  EXPECT_LT(WriteAll(stream, data.data(), data.size()), data.size());
  std::fclose(stream);
  // Restored only after fclose, which may try to write buffered data once more.
  sigaction(SIGPIPE, &previous, nullptr);
}

TEST(WriteAll, NothingToWrite) {
  FILE* stream = std::fopen("/dev/full", "w");
  ASSERT_NE(stream, nullptr);
  // Even on a device that refuses all writes, a length of zero is no failure.
  EXPECT_EQ(WriteAll(stream, "", 0), 0u);
  std::fclose(stream);
}

}  // namespace
}  // namespace orvex
