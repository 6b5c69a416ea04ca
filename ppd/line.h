// The PPD line reader: gathers one logical line (a quoted value may span
// several physical lines) and splits it into main keyword, option keyword,
// display text and value.
//
// A reader reads a text in memory, which must outlive it, in place: a
// logical line is handed to the parser where it stands in the text, and is
// copied only when a line end inside a quoted value must be rewritten. A
// logical line holds at most 65535 bytes; the rest of a longer line is
// skipped.
#ifndef ORVEX_PPD_LINE_H_
#define ORVEX_PPD_LINE_H_

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ppd/model.h"

namespace orvex {

inline constexpr size_t kPpdLineMax = 65535;

// Bits of the mask ReadPpdLine returns.
inline constexpr int kPpdMaskKeyword = 1;
inline constexpr int kPpdMaskOption = 2;
inline constexpr int kPpdMaskText = 4;
inline constexpr int kPpdMaskValue = 8;
inline constexpr int kPpdMaskQuery = 16;

// A short field of a line, NUL-terminated in storage of its own: every
// line sets two or three of them, and a string assignment each was a
// notable part of reading.
template <size_t N>
class PpdField {
 public:
  // `size` is at most N.
  void Assign(const char* text, size_t size) {
    std::memcpy(chars_, text, size);
    chars_[size] = '\0';
    size_ = size;
  }
  void clear() { Assign("", 0); }
  // Ends the field at its first NUL, after a change in place through data().
  void Recount() { size_ = std::strlen(chars_); }

  char* data() { return chars_; }
  const char* c_str() const { return chars_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return std::string_view(chars_, size_); }
  operator std::string_view() const { return view(); }
  bool operator==(std::string_view other) const { return view() == other; }

 private:
  char chars_[N + 1] = "";
  size_t size_ = 0;
};

struct PpdLine {
  PpdField<kPpdNameMax> keyword;
  PpdField<kPpdNameMax> option;
  PpdField<kPpdTextMax> text;  // before hex decoding; never longer after it
  std::optional<std::string> value;
};

class PpdLineReader {
 public:
  explicit PpdLineReader(std::string_view text) : next_(text.data()), end_(text.data() + text.size()) {}
  PpdLineReader(const PpdLineReader&) = delete;
  PpdLineReader& operator=(const PpdLineReader&) = delete;

  // The next byte of the text, or EOF.
  int Get() { return next_ < end_ ? static_cast<unsigned char>(*next_++) : EOF; }
  // Gives back the byte Get just returned.
  void Unget() { --next_; }
  // The bytes not yet taken; Skip(n) takes n of them.
  const char* ahead() const { return next_; }
  size_t aheadSize() const { return static_cast<size_t>(end_ - next_); }
  void Skip(size_t count) { next_ += count; }

  // Room for one rewritten logical line, made on first use.
  char* buffer() {
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kPpdLineMax + 1);
    return buffer_.get();
  }

 private:
  const char* next_;
  const char* end_;
  std::unique_ptr<char[]> buffer_;
};

// Reads the next significant line into `line` and returns its mask; 0 only
// at the end of the input. Comment lines, lines without a leading '*' and
// "*End" lines are skipped.
//
// A display text longer than 80 characters keeps its first 80 and the line
// keeps its value; a main or option keyword longer than 40 leaves the line
// without a value. A comment line ends at its physical line end even when
// it holds an unbalanced quote.
int ReadPpdLine(PpdLineReader* reader, PpdLine* line);

}  // namespace orvex

#endif  // ORVEX_PPD_LINE_H_
