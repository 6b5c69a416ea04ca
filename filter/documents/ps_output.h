// What the document converters share: a buffered writer of PostScript to a
// descriptor, an ASCII85 encoder whose lines never look like DSC comments,
// a Flate compressor in front of it,
// the DSC header they all begin with, a buffered reader, and the parsing of
// option values into one-line refusals.
//
// The writer keeps the first write error and writes nothing after it;
// Finish says whether every byte reached the descriptor.
#ifndef ORVEX_FILTER_DOCUMENTS_PS_OUTPUT_H_
#define ORVEX_FILTER_DOCUMENTS_PS_OUTPUT_H_

#include <sys/types.h>
#include <zlib.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "filter/documents/page_frame.h"
#include "util/status.h"

namespace orvex::documents {

class PsOutput {
 public:
  explicit PsOutput(int fd);
  PsOutput(const PsOutput&) = delete;
  PsOutput& operator=(const PsOutput&) = delete;

  void Write(std::string_view bytes) {
    if (bytes.size() > kSize - used_) Drain();
    if (bytes.size() > kSize) return WriteThrough(bytes);
    bytes.copy(buffer_.get() + used_, bytes.size());
    used_ += bytes.size();
  }
  void Put(char c) {
    if (used_ == kSize) Drain();
    buffer_[used_++] = c;
  }
  // `value` with at most three decimals, never in exponent form.
  void Number(double value);
  void Integer(long long value);

  // Writes out what is buffered; the first error, or ok.
  Status Finish();

 private:
  static constexpr size_t kSize = 128 * 1024;
  // Makes room by writing out the buffer.
  void Drain();
  void WriteThrough(std::string_view bytes);

  int fd_;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
  int error_ = 0;
};

// ASCII85 (PostScript's ASCII85Decode) in lines of at most 76 characters.
// A line never begins with '%': the PostScript stage reads every line that
// begins with "%%" as a structuring comment, and ASCII85Decode ignores the
// blank put in front instead.
class Ascii85Writer {
 public:
  explicit Ascii85Writer(PsOutput& out) : out_(out) {}
  void Write(const unsigned char* bytes, size_t length);
  // The last group and the end mark "~>".
  void Finish();

 private:
  void Emit(const char* chars, size_t count);

  PsOutput& out_;
  unsigned char group_[4] = {};
  size_t grouped_ = 0;
  size_t column_ = 0;
};

// Data compressed for PostScript's FlateDecode (language level 3), handed
// on to ASCII85.
class FlateWriter {
 public:
  explicit FlateWriter(Ascii85Writer& out);
  FlateWriter(const FlateWriter&) = delete;
  FlateWriter& operator=(const FlateWriter&) = delete;
  ~FlateWriter();
  void Write(const unsigned char* bytes, size_t length);
  // The end of the compressed data; ASCII85's end is the caller's.
  void Finish();

 private:
  void Run(int flush);

  Ascii85Writer& out_;
  std::unique_ptr<z_stream> stream_;
  unsigned char buffer_[16384];
};

// "%!PS-Adobe-3.0" and the header comments every converted document has;
// the box (llx lly urx ury) is where its marks stay. "%%Pages:" and
// "%%EndComments" are the caller's.
void WriteDocumentHeader(PsOutput& out, const PageFrame& frame, std::string_view title, double llx, double lly,
                         double urx, double ury, int languageLevel = 2);

// `text` as the inside of a PostScript string literal of printable ASCII.
void WriteStringBody(PsOutput& out, std::string_view text);

// Reads a descriptor through a buffer.
class InputReader {
 public:
  explicit InputReader(int fd);
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;

  // Up to `size` bytes into `into`; 0 at the end. A read error is kept and
  // ends the input.
  size_t Read(void* into, size_t size);
  // The next buffered bytes (reading when none are), empty at the end.
  std::string_view Chunk();
  // Marks the first `count` bytes of the last Chunk as used.
  void Consume(size_t count) { begin_ += count; }
  // Ok, or why reading failed.
  Status status() const;

 private:
  static constexpr size_t kSize = 64 * 1024;
  int fd_;
  std::unique_ptr<char[]> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
  int error_ = 0;
};

// "name=value: reason" as a Never status, control bytes of the value shown
// as octal escapes so the line stays one line.
Status Refusal(std::string_view name, std::string_view value, std::string_view reason);

// A decimal number from `min` to `max` (a fraction when `integer` is false).
Result<double> ParseNumber(std::string_view name, const char* value, double min, double max, bool integer);
// true/yes/on or false/no/off; the empty value (the option named alone) is
// true.
Result<bool> ParseFlag(std::string_view name, const char* value);

}  // namespace orvex::documents

#endif  // ORVEX_FILTER_DOCUMENTS_PS_OUTPUT_H_
