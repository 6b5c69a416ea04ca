#include "ppd/line.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ppd/model.h"
#include "ppd/text.h"

namespace orvex {

namespace {

constexpr size_t kBlockSize = 65536;

// Byte classes of the line scan, one bit each, looked up in one table.
enum : unsigned char {
  kSpace = 1,        // white space
  kGatherStop = 2,   // CR, LF, '"' and ':': the gathering loop looks at these
  kKeywordStop = 4,  // NUL, ':' and white space end a main keyword
  kTakeStop = 8,     // NUL, LF and ':' end an option keyword or a text
  kSlash = 16,       // '/' also ends an option keyword
};

struct ByteClasses {
  unsigned char table[256] = {};
  constexpr ByteClasses() {
    for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) table[c] |= kSpace | kKeywordStop;
    for (unsigned char c : {'\r', '\n', '"', ':'}) table[c] |= kGatherStop;
    for (unsigned char c : {'\0', ':'}) table[c] |= kKeywordStop;
    for (unsigned char c : {'\0', '\n', ':'}) table[c] |= kTakeStop;
    table[static_cast<unsigned char>('/')] |= kSlash;
  }
};
constexpr ByteClasses kClasses;

bool Is(char c, unsigned char classes) { return (kClasses.table[static_cast<unsigned char>(c)] & classes) != 0; }
bool IsSpace(char c) { return Is(c, kSpace); }

// Length of the leading run of `text` (at most `size` bytes) without any
// byte the gathering loop must look at. Most of a file lies in long runs,
// so where SSE2 is there sixteen bytes are tested at a time.
size_t OrdinaryRun(const char* text, size_t size) {
  size_t run = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), quote = _mm_set1_epi8('"'),
                colon = _mm_set1_epi8(':');
  for (; run + 16 <= size; run += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + run));
    __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)),
                                   _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, colon)));
    unsigned found = static_cast<unsigned>(_mm_movemask_epi8(special));
    if (found) return run + static_cast<size_t>(std::countr_zero(found));
  }
#endif
  while (run < size && !Is(text[run], kGatherStop)) ++run;
  return run;
}

// Consumes the LF of a CR LF pair; any other byte is left for the next
// read.
void FinishLineEnd(PpdLineReader* reader, int c) {
  if (c != '\r') return;
  int next = reader->Get();
  if (next != '\n' && next != EOF) reader->Unget();
}

void SkipPastLineEnd(PpdLineReader* reader) {
  int c;
  do {
    const char* ahead = reader->ahead();
    size_t size = reader->aheadSize(), run = 0;
    while (run < size && ahead[run] != '\n' && ahead[run] != '\r') ++run;
    reader->Skip(run);
    c = reader->Get();
  } while (c != EOF && c != '\n' && c != '\r');
  FinishLineEnd(reader, c);
}

void SkipPastQuote(PpdLineReader* reader) {
  int c;
  while ((c = reader->Get()) != EOF && c != '"') {
  }
}

// Gathers one logical line into the buffer, NUL-terminated. Returns false
// when the stream ended before anything was stored.
bool Gather(PpdLineReader* reader) {
  char* buffer = reader->buffer();
  size_t length = 0;
  bool inQuotes = false;
  bool colonSeen = false;
  bool atLineEnd = false;
  bool quoteClosed = false;
  for (;;) {
    // Runs of ordinary bytes are copied at once.
    const char* ahead = reader->ahead();
    if (length > 0) {
      size_t run = OrdinaryRun(ahead, std::min(reader->aheadSize(), kPpdLineMax - length));
      std::memcpy(buffer + length, ahead, run);
      length += run;
      reader->Skip(run);
    }
    int c = reader->Get();
    if (c == EOF) break;
    // A comment line says nothing; it is passed over without being kept.
    if (length == 0 && c == '*' && reader->aheadSize() > 0 && *reader->ahead() == '%') {
      SkipPastLineEnd(reader);
      std::memcpy(buffer, "*%", 3);
      return true;
    }
    bool lineEnd = c == '\r' || c == '\n';
    if (lineEnd && (length == 0 || !inQuotes)) {
      FinishLineEnd(reader, c);
      if (length == 0) continue;
      atLineEnd = true;
      break;
    }
    // Checked after the line end so that a line of exactly the limit does
    // not take the following line's end with it.
    if (length >= kPpdLineMax) break;
    if (lineEnd) {
      FinishLineEnd(reader, c);
      buffer[length++] = '\n';
      continue;
    }
    buffer[length++] = static_cast<char>(c);
    if (c == ':') {
      colonSeen = true;
    } else if (c == '"' && colonSeen && !(buffer[0] == '*' && length > 1 && buffer[1] == '%')) {
      inQuotes = !inQuotes;
      if (!inQuotes && !(length >= 5 && std::memcmp(buffer, "*Font", 5) == 0)) {
        SkipPastLineEnd(reader);
        quoteClosed = true;
        break;
      }
    }
  }
  if (!quoteClosed) {
    if (inQuotes) SkipPastQuote(reader);
    if (!atLineEnd) SkipPastLineEnd(reader);
  }
  if (length > 0 && buffer[length - 1] == '\n') --length;
  buffer[length] = '\0';
  return length > 0 || atLineEnd || quoteClosed;
}

// The length of the run of `text` before its first byte of `stops`, at
// most `limit`. Every class of stops holds NUL, so the scan needs no bound
// of its own.
size_t ScanTo(const char* text, unsigned char stops, size_t limit) {
  size_t length = 0;
  while (!Is(text[length], stops)) ++length;
  return std::min(length, limit);
}

// Copies into `out` at most `limit` characters from `*cursor` up to the
// end, a line feed, a ':' or (with `slashEnds`) a '/'; leaves `*cursor` on
// the first character not taken.
void Take(const char** cursor, size_t limit, bool slashEnds, std::string* out) {
  const char* start = *cursor;
  size_t length = ScanTo(start, slashEnds ? kTakeStop | kSlash : kTakeStop, limit);
  *cursor = start + length;
  out->assign(start, length);
}

// The line's value, emptied. A line's value text is kept from line to line
// so that its storage is reused: most values are only looked at, and one
// allocation per line would be a large share of the reading.
std::string& SetValue(PpdLine* line) {
  if (!line->value) return line->value.emplace();
  line->value->clear();
  return *line->value;
}

int Parse(const char* buffer, PpdLine* line) {
  if (buffer[0] != '*' || buffer[1] == '\0' || buffer[1] == '%' || std::strcmp(buffer, "*End") == 0) return 0;
  if (buffer[1] == '?') {
    const char* colon = std::strchr(buffer, ':');
    if (!colon) return 0;
    line->keyword.assign(buffer + 2, std::min<size_t>(colon - (buffer + 2), kPpdNameMax));
    const char* value = colon + 1;
    while (*value == ' ' || *value == '\t') ++value;
    SetValue(line).assign(value);
    return kPpdMaskKeyword | kPpdMaskQuery;
  }
  const char* p = buffer + 1;
  size_t length = ScanTo(p, kKeywordStop, kPpdNameMax);
  line->keyword.assign(p, length);
  p += length;
  if (line->keyword == "End") return 0;
  int mask = kPpdMaskKeyword;
  if (IsSpace(*p)) {
    while (IsSpace(*p)) ++p;
    Take(&p, kPpdNameMax, true, &line->option);
    mask |= kPpdMaskOption;
    if (*p == '/') {
      ++p;
      Take(&p, kPpdTextMax, false, &line->text);
      while (*p && *p != '\n' && *p != ':') ++p;
      DecodePpdHex(&line->text);
      mask |= kPpdMaskText;
    }
  }
  if (*p == ':') {
    ++p;
    while (*p == ':' || IsSpace(*p)) ++p;
    size_t rest = std::strlen(p);
    std::string& value = SetValue(line);
    // Quotes are dropped wherever they stand; the runs between them are
    // copied whole.
    while (const char* quote = static_cast<const char*>(std::memchr(p, '"', rest))) {
      value.append(p, quote);
      rest -= static_cast<size_t>(quote - p) + 1;
      p = quote + 1;
    }
    value.append(p, rest);
    mask |= kPpdMaskValue;
  } else {
    line->value.reset();
  }
  return mask;
}

}  // namespace

PpdLineReader::PpdLineReader(FILE* stream)
    : stream_(stream), buffer_(new char[kPpdLineMax + 1]), block_(new char[kBlockSize]) {}

// A logical line never holds more bytes than the text it comes from.
PpdLineReader::PpdLineReader(std::string_view text)
    : fromText_(true),
      buffer_(new char[std::min(text.size(), kPpdLineMax) + 1]),
      next_(text.data()),
      end_(text.data() + text.size()) {}

int PpdLineReader::Refill() {
  if (!stream_) return EOF;
  size_t count = std::fread(block_.get(), 1, kBlockSize, stream_);
  if (count == 0) return EOF;
  next_ = block_.get();
  end_ = next_ + count;
  return static_cast<unsigned char>(*next_++);
}

int ReadPpdLine(PpdLineReader* reader, PpdLine* line) {
  if (!reader || !line || !reader->hasInput()) return 0;
  for (;;) {
    line->keyword.clear();
    line->option.clear();
    line->text.clear();
    if (!Gather(reader)) return 0;
    int mask = Parse(reader->buffer(), line);
    if (mask) return mask;
  }
}

}  // namespace orvex
