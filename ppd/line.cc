#include "ppd/line.h"

#include <algorithm>
#include <cstring>

#include "ppd/model.h"
#include "ppd/text.h"

namespace orvex {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

constexpr size_t kBlockSize = 65536;

// Bytes that the gathering loop must look at one by one.
struct SpecialBytes {
  bool table[256] = {};
  constexpr SpecialBytes() { table['\r'] = table['\n'] = table['"'] = table[':'] = true; }
};
constexpr SpecialBytes kSpecial;

// Consumes the LF of a CR LF pair; any other byte is left for the next
// read.
void FinishLineEnd(PpdLineReader* reader, int c) {
  if (c != '\r') return;
  int next = reader->Get();
  if (next != '\n' && next != EOF) reader->Unget();
}

void SkipPastLineEnd(PpdLineReader* reader) {
  int c;
  while ((c = reader->Get()) != EOF) {
    if (c == '\n' || c == '\r') {
      FinishLineEnd(reader, c);
      return;
    }
  }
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
      size_t run = 0, room = std::min(reader->aheadSize(), kPpdLineMax - length);
      while (run < room && !kSpecial.table[static_cast<unsigned char>(ahead[run])]) ++run;
      std::memcpy(buffer + length, ahead, run);
      length += run;
      reader->Skip(run);
    }
    int c = reader->Get();
    if (c == EOF) break;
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

// Copies into `out` at most `limit` characters from `*cursor` up to the
// end, a line feed, a ':' or (with `slashEnds`) a '/'; leaves `*cursor` on
// the first character not taken.
void Take(const char** cursor, size_t limit, bool slashEnds, std::string* out) {
  const char* start = *cursor;
  const char* p = start;
  while (*p && *p != '\n' && *p != ':' && !(slashEnds && *p == '/') && static_cast<size_t>(p - start) < limit) ++p;
  *cursor = p;
  out->assign(start, p);
}

int Parse(const char* buffer, PpdLine* line) {
  if (buffer[0] != '*' || buffer[1] == '\0' || buffer[1] == '%' || std::strcmp(buffer, "*End") == 0) return 0;
  if (buffer[1] == '?') {
    const char* colon = std::strchr(buffer, ':');
    if (!colon) return 0;
    line->keyword.assign(buffer + 2, std::min<size_t>(colon - (buffer + 2), kPpdNameMax));
    const char* value = colon + 1;
    while (*value == ' ' || *value == '\t') ++value;
    line->value.emplace(value);
    return kPpdMaskKeyword | kPpdMaskQuery;
  }
  const char* p = buffer + 1;
  const char* start = p;
  while (*p && *p != ':' && !IsSpace(*p) && static_cast<size_t>(p - start) < kPpdNameMax) ++p;
  line->keyword.assign(start, p);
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
    std::string value;
    value.reserve(rest);
    // Quotes are dropped wherever they stand; the runs between them are
    // copied whole.
    while (const char* quote = static_cast<const char*>(std::memchr(p, '"', rest))) {
      value.append(p, quote);
      rest -= static_cast<size_t>(quote - p) + 1;
      p = quote + 1;
    }
    value.append(p, rest);
    line->value = std::move(value);
    mask |= kPpdMaskValue;
  }
  return mask;
}

}  // namespace

PpdLineReader::PpdLineReader(FILE* stream)
    : stream_(stream), buffer_(new char[kPpdLineMax + 1]), block_(new char[kBlockSize]) {}

int PpdLineReader::Refill() {
  if (!stream_) return EOF;
  size_t count = std::fread(block_.get(), 1, kBlockSize, stream_);
  if (count == 0) return EOF;
  next_ = block_.get();
  end_ = next_ + count;
  return static_cast<unsigned char>(*next_++);
}

int ReadPpdLine(PpdLineReader* reader, PpdLine* line) {
  if (!reader || !line || !reader->stream()) return 0;
  for (;;) {
    line->keyword.clear();
    line->option.clear();
    line->text.clear();
    line->value.reset();
    if (!Gather(reader)) return 0;
    int mask = Parse(reader->buffer(), line);
    if (mask) return mask;
  }
}

}  // namespace orvex
