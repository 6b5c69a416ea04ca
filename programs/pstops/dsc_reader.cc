/*
 * Splits a byte stream into comment lines and data runs without copying, each piece being a view
 * into one buffer. Next picks the kind from the pending skip counts, then from whether the
 * position is at a line start, and Fill alone reads more input. Since Fill may move or overwrite
 * the buffer, views last only until it next does so, and code that calls it midway works with
 * offsets from begin_.
 */
#include "programs/pstops/dsc_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvex::pstops {
namespace {

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

}  // namespace

std::string_view Piece::Text() const {
  std::string_view text = bytes;
  while (!text.empty() && IsLineEnd(text.back())) text.remove_suffix(1);
  return text;
}

DscReader::DscReader(int fd, size_t bufferSize)
    : fd_(fd),
      // A comment line and its line end always fit, with room to read on.
      capacity_(std::max(bufferSize, 2 * kMaxCommentLine)),
      buffer_(new char[capacity_]) {}

// n must fit the buffer, because a read with no room left returns 0 and would pass for the end of
// the input. The hook runs before bytes are moved or overwritten, and also when new ones are
// merely appended.
void DscReader::Fill(size_t n) {
  if (Available() >= n || eof_) return;
  if (beforeReuse_) beforeReuse_();
  if (begin_ == end_) {
    begin_ = end_ = 0;
  } else if (capacity_ - begin_ < n) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, Available());
    end_ -= begin_;
    begin_ = 0;
  }
  while (Available() < n && !eof_) {
    ssize_t got = read(fd_, buffer_.get() + end_, capacity_ - end_);
    if (got < 0 && errno == EINTR) continue;
    // A failed read ends the input like a normal end, but bytes read before it are still handed
    // out.
    if (got < 0) error_ = errno;
    if (got <= 0) {
      eof_ = true;
      break;
    }
    end_ += static_cast<size_t>(got);
  }
}

std::string_view DscReader::Peek(size_t n) {
  Fill(std::min(n, capacity_));
  return std::string_view(buffer_.get() + begin_, std::min(n, Available()));
}

size_t DscReader::LineEnd(size_t limit) {
  size_t searched = 0;
  for (;;) {
    size_t available = Available();
    size_t upto = std::min(available, limit);
    for (size_t i = searched; i < upto; ++i) {
      char c = buffer_[begin_ + i];
      if (c == '\n') return i + 1;
      if (c == '\r') {
        // A carriage return may be the last byte buffered, so one more is fetched to see whether a
        // line feed belongs to it. The result can therefore exceed limit by one.
        Fill(i + 2);
        return i + 1 < Available() && buffer_[begin_ + i + 1] == '\n' ? i + 2 : i + 1;
      }
    }
    searched = upto;
    if (upto >= limit || eof_) return 0;
    Fill(available + 1);
    if (Available() == available) return 0;
  }
}

std::string_view DscReader::Take(size_t n) {
  Fill(n);
  std::string_view bytes(buffer_.get() + begin_, std::min(n, Available()));
  begin_ += bytes.size();
  if (!bytes.empty()) atLineStart_ = IsLineEnd(bytes.back());
  return bytes;
}

// length must be at least 1 and already buffered, as the last byte decides whether the next piece
// starts a line.
Piece DscReader::TakeData(size_t length) {
  Piece piece;
  piece.kind = Piece::Kind::Data;
  piece.bytes = std::string_view(buffer_.get() + begin_, length);
  atLineStart_ = IsLineEnd(piece.bytes.back());
  begin_ += length;
  return piece;
}

Piece DscReader::Raw() {
  Fill(1);
  if (Available() == 0) return Piece{};
  return TakeData(Available());
}

Piece DscReader::Next() {
  Fill(1);
  if (Available() == 0) return Piece{};

  if (skipBytes_ > 0) {
    // Compared in 64 bits, as the count may exceed the buffer: with 300000 to skip and 262144
    // buffered, this piece takes 262144 and leaves 37856.
    size_t length = static_cast<size_t>(std::min<uint64_t>(Available(), skipBytes_));
    skipBytes_ -= length;
    return TakeData(length);
  }
  if (skipLines_ > 0) {
    for (size_t i = 0; i < Available(); ++i) {
      char c = buffer_[begin_ + i];
      if (!IsLineEnd(c)) continue;
      if (c == '\r' && i + 1 == Available() && !eof_) {
        // Whether a line feed follows decides where the line ends.
        if (i > 0) return TakeData(i);
        Fill(2);
      }
      if (c == '\r' && i + 1 < Available() && buffer_[begin_ + i + 1] == '\n') ++i;
      if (--skipLines_ == 0) return TakeData(i + 1);
    }
    return TakeData(Available());
  }

  if (atLineStart_ && buffer_[begin_] == '%') {
    Fill(2);
    if (Available() >= 2 && buffer_[begin_ + 1] == '%') {
      Piece piece;
      piece.kind = Piece::Kind::Comment;
      size_t length = LineEnd(kMaxCommentLine);
      if (length == 0) {
        // A last line without a line end is whole, not cut, if the input is known to be over and
        // it fits the limit.
        piece.cut = !(eof_ && Available() <= kMaxCommentLine);
        length = std::min(kMaxCommentLine, Available());
      }
      piece.bytes = std::string_view(buffer_.get() + begin_, length);
      begin_ += length;
      // After a cut the rest is in mid-line, so it stays data even if it happens to begin with
      // "%%".
      atLineStart_ = !piece.cut;
      return piece;
    }
  }

  // Data up to the next line that begins with "%%". Percent signs are rare
  // in PostScript outside comments, so most of the run is one memchr.
  const char* base = buffer_.get() + begin_;
  size_t available = Available();
  // Offset 0 was ruled out as a comment above. Starting at 1 also makes base[at - 1] valid and
  // each piece at least one byte long. In "q\n%%Page" the match is at 2, so "q\n" goes out and the
  // next call returns the comment.
  size_t pos = 1;
  while (pos < available) {
    const void* found = std::memchr(base + pos, '%', available - pos);
    if (!found) break;
    size_t at = static_cast<size_t>(static_cast<const char*>(found) - base);
    if (IsLineEnd(base[at - 1])) {
      // A line that begins with '%' at the end of the buffer: the next call
      // reads on and decides.
      if (at + 1 == available || base[at + 1] == '%') return TakeData(at);
    }
    pos = at + 1;
  }
  return TakeData(available);
}

}  // namespace orvex::pstops
