/*
 * Moves bytes between file descriptors and PostScript text, and checks option values. Compressed
 * data flows from FlateWriter through Ascii85Writer into PsOutput, which buffers it for the
 * descriptor. Each of the three can hold back a remainder, so they must be finished in that order.
 * Read and write errors are kept in the objects, so PsOutput::Finish and InputReader::status have
 * to be asked before the result is used.
 */
#include "filter/documents/ps_output.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <new>

#include "util/helpers.h"

namespace orvex::documents {

PsOutput::PsOutput(int fd) : fd_(fd), buffer_(new char[kSize]) {}

// Keeps the first write error and discards what follows it; the buffer is emptied either way, so
// writing can go on until Finish reports. EIO stands in when errno is 0, as a zero error_ means
// success.
void PsOutput::Drain() {
  if (error_ == 0 && used_ > 0 && !WriteAllToFd(fd_, buffer_.get(), used_)) error_ = errno ? errno : EIO;
  used_ = 0;
}

void PsOutput::WriteThrough(std::string_view bytes) {
  if (error_ == 0 && !WriteAllToFd(fd_, bytes.data(), bytes.size())) error_ = errno ? errno : EIO;
}

// Gives at most three decimals without trailing zeros: 12.500 is cut to 12.5, and 612.000 loses
// its point as well. Infinities, NaN and values too long for the buffer come out as 0.
void PsOutput::Number(double value) {
  if (!std::isfinite(value)) value = 0;
  double rounded = std::round(value * 1000) / 1000;
  if (rounded == 0) rounded = 0;  // no "-0"
  char text[64];
  auto [end, ec] = std::to_chars(text, text + sizeof text, rounded, std::chars_format::fixed, 3);
  if (ec != std::errc()) return Put('0');
  while (end[-1] == '0') --end;
  if (end[-1] == '.') --end;
  Write(std::string_view(text, static_cast<size_t>(end - text)));
}

void PsOutput::Integer(long long value) {
  char text[24];
  auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  (void)ec;
  Write(std::string_view(text, static_cast<size_t>(end - text)));
}

Status PsOutput::Finish() {
  Drain();
  if (error_ != 0) return Status::TryLater(std::string("cannot write the converted document: ") + std::strerror(error_));
  return Status::Ok();
}

void Ascii85Writer::Emit(const char* chars, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (column_ == 76) {
      out_.Put('\n');
      column_ = 0;
    }
    // A percent sign at the start of a line could be taken for a DSC comment; the ASCII85 decoder
    // ignores the space.
    if (column_ == 0 && chars[i] == '%') {
      out_.Put(' ');
      ++column_;
    }
    out_.Put(chars[i]);
    ++column_;
  }
}

// Collects four bytes, across calls if need be, and writes them as five base-85 digits, highest
// first. Bytes 0 0 0 2 give !!!!#, while four zero bytes shorten to z.
void Ascii85Writer::Write(const unsigned char* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    group_[grouped_++] = bytes[i];
    if (grouped_ < 4) continue;
    grouped_ = 0;
    uint32_t word = (uint32_t{group_[0]} << 24) | (uint32_t{group_[1]} << 16) | (uint32_t{group_[2]} << 8) | group_[3];
    if (word == 0) {
      Emit("z", 1);
      continue;
    }
    char chars[5];
    for (int k = 4; k >= 0; --k) {
      chars[k] = static_cast<char>('!' + word % 85);
      word /= 85;
    }
    Emit(chars, 5);
  }
}

// A last group of n bytes is padded with zeros and written as its first n + 1 digits, which tells
// the decoder its length. The z form does not apply here: a single zero byte gives !!.
void Ascii85Writer::Finish() {
  if (grouped_ > 0) {
    size_t count = grouped_;
    for (size_t i = count; i < 4; ++i) group_[i] = 0;
    uint32_t word = (uint32_t{group_[0]} << 24) | (uint32_t{group_[1]} << 16) | (uint32_t{group_[2]} << 8) | group_[3];
    char chars[5];
    for (int k = 4; k >= 0; --k) {
      chars[k] = static_cast<char>('!' + word % 85);
      word /= 85;
    }
    Emit(chars, count + 1);
    grouped_ = 0;
  }
  Emit("~>", 2);
  out_.Put('\n');
  column_ = 0;
}

FlateWriter::FlateWriter(Ascii85Writer& out) : out_(out), stream_(new z_stream{}) {
  // Without memory for zlib's state nothing can be printed anyway.
  if (deflateInit(stream_.get(), Z_DEFAULT_COMPRESSION) != Z_OK) throw std::bad_alloc();
}

FlateWriter::~FlateWriter() { deflateEnd(stream_.get()); }

// A full output buffer may mean that zlib holds more, so deflate runs again until it leaves room.
void FlateWriter::Run(int flush) {
  do {
    stream_->next_out = buffer_;
    stream_->avail_out = sizeof buffer_;
    deflate(stream_.get(), flush);
    out_.Write(buffer_, sizeof buffer_ - stream_->avail_out);
  } while (stream_->avail_out == 0);
}

void FlateWriter::Write(const unsigned char* bytes, size_t length) {
  stream_->next_in = const_cast<unsigned char*>(bytes);
  stream_->avail_in = static_cast<uInt>(length);
  Run(Z_NO_FLUSH);
}

void FlateWriter::Finish() {
  stream_->next_in = nullptr;
  stream_->avail_in = 0;
  Run(Z_FINISH);
}

void WriteStringBody(PsOutput& out, std::string_view text) {
  for (unsigned char c : text) {
    if (c == '(' || c == ')' || c == '\\') {
      out.Put('\\');
      out.Put(static_cast<char>(c));
    } else if (c < 0x20 || c >= 0x7f) {
      // Three digits every time, so that a digit after the escape is not read as part of it: byte
      // 0xE9 becomes \351.
      const char octal[4] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                             static_cast<char>('0' + (c & 7))};
      out.Write(std::string_view(octal, 4));
    } else {
      out.Put(static_cast<char>(c));
    }
  }
}

namespace {

// A DSC text value (after "%%Title: "): printable ASCII, any other
// character (a UTF-8 sequence counts as one) as '?', and short enough for
// the conventions' 255-byte lines.
std::string CommentText(std::string_view text) {
  std::string clean;
  // A line break also turns into '?', so a title cannot begin a DSC line of its own.
  for (unsigned char c : text.substr(0, 200)) {
    if (c >= 0x20 && c < 0x7f) clean += static_cast<char>(c);
    else if ((c & 0xC0) != 0x80) clean += '?';
  }
  return clean;
}

// A media name as one DSC token.
std::string MediaToken(std::string_view name) {
  std::string token;
  for (unsigned char c : name.substr(0, 64)) {
    if (c > 0x20 && c < 0x7f && c != '(' && c != ')') token += static_cast<char>(c);
  }
  return token.empty() ? "Default" : token;
}

}  // namespace

// Leaves the header comments open, without %%EndComments, for the caller to finish. The box is
// rounded outwards: 17.6 to 594.3 is written as 17 to 595 and still encloses the marks.
void WriteDocumentHeader(PsOutput& out, const PageFrame& frame, std::string_view title, double llx, double lly,
                         double urx, double ury, int languageLevel) {
  out.Write("%!PS-Adobe-3.0\n%%Creator: orvexprint\n");
  if (!title.empty()) {
    out.Write("%%Title: ");
    out.Write(CommentText(title));
    out.Put('\n');
  }
  out.Write("%%BoundingBox: ");
  out.Integer(static_cast<long long>(std::floor(llx)));
  out.Put(' ');
  out.Integer(static_cast<long long>(std::floor(lly)));
  out.Put(' ');
  out.Integer(static_cast<long long>(std::ceil(urx)));
  out.Put(' ');
  out.Integer(static_cast<long long>(std::ceil(ury)));
  out.Write("\n%%DocumentMedia: ");
  out.Write(MediaToken(frame.mediaName));
  out.Put(' ');
  out.Number(frame.width);
  out.Put(' ');
  out.Number(frame.height);
  out.Write(" 0 () ()\n%%LanguageLevel: ");
  out.Integer(languageLevel);
  out.Write("\n%%DocumentData: Clean7Bit\n%%Orientation: Portrait\n");
}

InputReader::InputReader(int fd) : fd_(fd), buffer_(new char[kSize]) {}

// Reads again once the held bytes are consumed, so a view lasts until the next refill. An empty
// view means end of input or an error, which status() tells apart; both set eof_, and no further
// read is tried.
std::string_view InputReader::Chunk() {
  if (begin_ == end_ && !eof_) {
    begin_ = end_ = 0;
    for (;;) {
      ssize_t n = ::read(fd_, buffer_.get(), kSize);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error_ = errno;
      if (n <= 0) eof_ = true;
      else end_ = static_cast<size_t>(n);
      break;
    }
  }
  return std::string_view(buffer_.get() + begin_, end_ - begin_);
}

size_t InputReader::Read(void* into, size_t size) {
  size_t done = 0;
  while (done < size) {
    std::string_view chunk = Chunk();
    if (chunk.empty()) break;
    size_t take = std::min(chunk.size(), size - done);
    std::memcpy(static_cast<char*>(into) + done, chunk.data(), take);
    Consume(take);
    done += take;
  }
  return done;
}

Status InputReader::status() const {
  if (error_ == 0) return Status::Ok();
  return Status::Never(std::string("cannot read the document: ") + std::strerror(error_));
}

Status Refusal(std::string_view name, std::string_view value, std::string_view reason) {
  std::string line(name);
  line += '=';
  // Control characters go as octal to keep the refusal on one line; bytes from 0x80 up pass
  // unchanged, which leaves UTF-8 readable.
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7f) {
      const char octal[4] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                             static_cast<char>('0' + (c & 7))};
      line.append(octal, 4);
    } else {
      line += static_cast<char>(c);
    }
  }
  line += ": ";
  line += reason;
  return Status::Never(std::move(line));
}

// Accepts plain decimal text with nothing around it: 1e2, +5 and 50% are refused. With integer
// set, 3.0 still passes; both limits are inclusive. The value must not be null.
Result<double> ParseNumber(std::string_view name, const char* value, double min, double max, bool integer) {
  std::string_view text(value);
  double number = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number, std::chars_format::fixed);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(number)) {
    return Refusal(name, text, integer ? "not a whole number" : "not a number");
  }
  if (integer && number != std::floor(number)) return Refusal(name, text, "not a whole number");
  if (number < min || number > max) {
    char range[96];
    std::snprintf(range, sizeof range, "not between %g and %g", min, max);
    return Refusal(name, text, range);
  }
  return number;
}

Result<bool> ParseFlag(std::string_view name, const char* value) {
  std::string_view text(value);
  // An option given with an empty value counts as true.
  if (text.empty() || text == "true" || text == "yes" || text == "on") return true;
  if (text == "false" || text == "no" || text == "off") return false;
  return Refusal(name, text, "not true or false");
}

}  // namespace orvex::documents
