// The PPD line reader: gathers one logical line (a quoted value may span
// several physical lines) and splits it into main keyword, option keyword,
// display text and value.
//
// A reader owns one line buffer for a whole file (64 KiB, or the size of a
// text in memory when that is less). Over a stream it reads in blocks of its
// own; it does not own the stream, and it may read the stream ahead of the
// lines it has handed out. Over a text in memory it reads the text in place,
// which must outlive it. A logical line holds at most 65535 bytes; the rest
// of a longer line is skipped.
#ifndef ORVEX_PPD_LINE_H_
#define ORVEX_PPD_LINE_H_

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvex {

inline constexpr size_t kPpdLineMax = 65535;

// Bits of the mask ReadPpdLine returns.
inline constexpr int kPpdMaskKeyword = 1;
inline constexpr int kPpdMaskOption = 2;
inline constexpr int kPpdMaskText = 4;
inline constexpr int kPpdMaskValue = 8;
inline constexpr int kPpdMaskQuery = 16;

struct PpdLine {
  std::string keyword;  // at most 40 characters
  std::string option;   // at most 40 characters
  std::string text;     // at most 80 characters before hex decoding
  std::optional<std::string> value;
};

class PpdLineReader {
 public:
  explicit PpdLineReader(FILE* stream);
  explicit PpdLineReader(std::string_view text);
  PpdLineReader(const PpdLineReader&) = delete;
  PpdLineReader& operator=(const PpdLineReader&) = delete;

  // False for a reader over a null stream, which reads nothing.
  bool hasInput() const { return stream_ || fromText_; }
  char* buffer() { return buffer_.get(); }

  // The next byte of the stream, or EOF.
  int Get() { return next_ < end_ ? static_cast<unsigned char>(*next_++) : Refill(); }
  // Gives back the byte Get just returned.
  void Unget() { --next_; }
  // The bytes read ahead and not yet taken; Skip(n) takes n of them.
  const char* ahead() const { return next_; }
  size_t aheadSize() const { return static_cast<size_t>(end_ - next_); }
  void Skip(size_t count) { next_ += count; }

 private:
  int Refill();

  FILE* stream_ = nullptr;
  bool fromText_ = false;
  std::unique_ptr<char[]> buffer_;
  std::unique_ptr<char[]> block_;
  const char* next_ = nullptr;
  const char* end_ = nullptr;
};

// Reads the next significant line into `line` and returns its mask; 0 only
// at the end of the input (or for a reader over a null stream). Comment
// lines, lines without a leading '*' and "*End" lines are skipped.
//
// A display text longer than 80 characters keeps its first 80 and the line
// keeps its value; a main or option keyword longer than 40 leaves the line
// without a value. A comment line ends at its physical line end even when
// it holds an unbalanced quote.
int ReadPpdLine(PpdLineReader* reader, PpdLine* line);

}  // namespace orvex

#endif  // ORVEX_PPD_LINE_H_
