// Reads a PostScript document from a descriptor as the pieces the stage
// works with: DSC comment lines (lines that begin with "%%") and the runs of
// bytes between them, which it hands on without looking at them line by
// line. Together the pieces are exactly the bytes read, in order.
//
// A line ends at a line feed, a carriage return or both ("\r\n"). A comment
// line longer than kMaxCommentLine comes as a cut comment (its first
// kMaxCommentLine bytes) followed by the rest as data, so a megabyte of
// text on one line costs no more memory than a short one.
//
// The reader holds one buffer; a piece's bytes stay valid until the next
// call, and longer when the reader does not need the room: before it
// overwrites bytes it handed out, it calls the hook set with BeforeReuse,
// so that a writer that kept references to them can write them out first.
// Read errors end the input; error() tells them from a normal end.
#ifndef ORVEX_PROGRAMS_PSTOPS_DSC_READER_H_
#define ORVEX_PROGRAMS_PSTOPS_DSC_READER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace orvex::pstops {

inline constexpr size_t kMaxCommentLine = 64 * 1024;

struct Piece {
  enum class Kind { Data, Comment, End };
  Kind kind = Kind::End;
  std::string_view bytes;
  // A comment line longer than kMaxCommentLine; the rest follows as data.
  bool cut = false;

  // A comment's text without its line end.
  std::string_view Text() const;
};

class DscReader {
 public:
  explicit DscReader(int fd, size_t bufferSize = 256 * 1024);
  DscReader(const DscReader&) = delete;
  DscReader& operator=(const DscReader&) = delete;

  void BeforeReuse(std::function<void()> hook) { beforeReuse_ = std::move(hook); }

  // Up to `n` bytes from the current position, fewer only at the end.
  std::string_view Peek(size_t n);
  // The next `n` bytes (fewer at the end), whatever they hold: for a caller
  // that has looked at them with Peek.
  std::string_view Take(size_t n);
  Piece Next();
  // Whatever is buffered (reading on when nothing is), as data: for the
  // rest of a document that is copied without a look.
  Piece Raw();

  // The next `count` bytes, or lines, are data whatever they hold (the
  // contents of %%BeginData and %%BeginBinary sections).
  void SkipBytes(uint64_t count) { skipBytes_ = count; }
  void SkipLines(uint64_t count) { skipLines_ = count; }
  // Whether the input ended while bytes or lines were still to be skipped.
  bool EndedInsideSkip() const { return skipBytes_ > 0 || skipLines_ > 0; }

  // 0, or the errno of a failed read.
  int error() const { return error_; }

 private:
  size_t Available() const { return end_ - begin_; }
  // Makes at least `n` bytes available unless the input ends first.
  void Fill(size_t n);
  Piece TakeData(size_t length);
  // The offset past the line end of the line at the current position,
  // searching at most `limit` bytes; 0 when there is none within them.
  size_t LineEnd(size_t limit);

  int fd_;
  size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  std::function<void()> beforeReuse_;
  size_t begin_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
  int error_ = 0;
  bool atLineStart_ = true;
  uint64_t skipBytes_ = 0;
  uint64_t skipLines_ = 0;
};

}  // namespace orvex::pstops

#endif  // ORVEX_PROGRAMS_PSTOPS_DSC_READER_H_
