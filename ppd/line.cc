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

// Byte classes of the line scan, one bit each, looked up in one table.
enum : unsigned char {
  kSpace = 1,        // white space
  kGatherStop = 2,   // CR, LF, '"', ':' and NUL: the gathering loop looks at these
  kKeywordStop = 4,  // NUL, ':' and white space end a main keyword
  kTakeStop = 8,     // NUL, LF and ':' end an option keyword or a text
  kSlash = 16,       // '/' also ends an option keyword
};

struct ByteClasses {
  unsigned char table[256] = {};
  constexpr ByteClasses() {
    for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) table[c] |= kSpace | kKeywordStop;
    for (unsigned char c : {'\r', '\n', '"', ':', '\0'}) table[c] |= kGatherStop;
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
                colon = _mm_set1_epi8(':'), nul = _mm_setzero_si128();
  for (; run + 16 <= size; run += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + run));
    __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)),
                                   _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, colon)));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(bytes, nul));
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

// One logical line: a view of the text where the line stands in it, or of
// the reader's buffer once a CR inside a quoted value has been rewritten as
// LF.
struct Gathered {
  std::string_view text;
  bool hasNul = false;
};

// Gathers one logical line into `*line`. Returns false when the text ended
// before anything was gathered.
bool Gather(PpdLineReader* reader, Gathered* line) {
  // Until a rewrite, byte `length` of the line is the text's byte at
  // `start + length`, so nothing needs copying.
  const char* start = nullptr;
  char* copy = nullptr;
  size_t length = 0;
  bool inQuotes = false;
  bool colonSeen = false;
  bool atLineEnd = false;
  bool quoteClosed = false;
  for (;;) {
    // Runs of ordinary bytes are taken at once.
    const char* ahead = reader->ahead();
    if (length > 0) {
      size_t run = OrdinaryRun(ahead, std::min(reader->aheadSize(), kPpdLineMax - length));
      if (copy) std::memcpy(copy + length, ahead, run);
      length += run;
      reader->Skip(run);
    }
    int c = reader->Get();
    if (c == EOF) break;
    // A comment line says nothing; it is passed over without being kept.
    if (length == 0 && c == '*' && reader->aheadSize() > 0 && *reader->ahead() == '%') {
      SkipPastLineEnd(reader);
      *line = Gathered{"*%"};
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
      if (c == '\r' && !copy) {
        copy = reader->buffer();
        std::memcpy(copy, start, length);
      }
      FinishLineEnd(reader, c);
      if (copy) copy[length] = '\n';
      ++length;
      continue;
    }
    if (length == 0) start = reader->ahead() - 1;
    if (copy) copy[length] = static_cast<char>(c);
    ++length;
    const char* text = copy ? copy : start;
    if (c == '\0') line->hasNul = true;
    if (c == ':') {
      colonSeen = true;
    } else if (c == '"' && colonSeen && !(text[0] == '*' && length > 1 && text[1] == '%')) {
      inQuotes = !inQuotes;
      if (!inQuotes && !(length >= 5 && std::memcmp(text, "*Font", 5) == 0)) {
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
  const char* text = copy ? copy : start;
  if (length > 0 && text[length - 1] == '\n') --length;
  line->text = length > 0 ? std::string_view(text, length) : std::string_view();
  return length > 0 || atLineEnd || quoteClosed;
}

// The byte at `p`, NUL at `end`: the parse reads one past a field to see
// what ends it.
char At(const char* p, const char* end) { return p < end ? *p : '\0'; }

// The length of the run of [text, end) before its first byte of `stops`,
// at most `limit`. Where SSE2 is there, sixteen bytes at a time are tested
// by `special`, which must mark exactly the bytes of `stops`.
template <typename Special>
size_t ScanTo(const char* text, const char* end, unsigned char stops, size_t limit, [[maybe_unused]] Special special) {
  size_t length = 0, size = static_cast<size_t>(end - text);
#if defined(__SSE2__)
  for (; length + 16 <= size && length < limit; length += 16) {
    unsigned found = static_cast<unsigned>(
        _mm_movemask_epi8(special(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + length)))));
    if (found) return std::min(length + static_cast<size_t>(std::countr_zero(found)), limit);
  }
#endif
  while (length < size && length < limit && !Is(text[length], stops)) ++length;
  return std::min(length, limit);
}

// The stop tests for ScanTo, as types so that each scan is compiled with
// its test inline.
#if defined(__SSE2__)
// NUL, ':' and white space (TAB to CR, and the blank).
struct KeywordStops {
  __m128i operator()(__m128i bytes) const {
    __m128i fromTab = _mm_sub_epi8(bytes, _mm_set1_epi8('\t'));
    __m128i space = _mm_cmpeq_epi8(_mm_min_epu8(fromTab, _mm_set1_epi8('\r' - '\t')), fromTab);
    return _mm_or_si128(_mm_or_si128(space, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '))),
                        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(':')), _mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
  }
};
// NUL, LF and ':'.
struct TakeStops {
  __m128i operator()(__m128i bytes) const {
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8(':'))),
                        _mm_cmpeq_epi8(bytes, _mm_setzero_si128()));
  }
};
// Those and '/'.
struct TakeOrSlashStops {
  __m128i operator()(__m128i bytes) const {
    return _mm_or_si128(TakeStops()(bytes), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('/')));
  }
};
#else
struct KeywordStops {};
struct TakeStops {};
struct TakeOrSlashStops {};
#endif

// Copies into `out` at most N characters from `*cursor` up to the
// end, a line feed, a ':' or (with `slashEnds`) a '/'; leaves `*cursor` on
// the first character not taken.
template <size_t N>
void Take(const char** cursor, const char* end, bool slashEnds, PpdField<N>* out) {
  const char* start = *cursor;
  size_t length = slashEnds ? ScanTo(start, end, kTakeStop | kSlash, N, TakeOrSlashStops())
                            : ScanTo(start, end, kTakeStop, N, TakeStops());
  *cursor = start + length;
  out->Assign(start, length);
}

// The line's value, emptied. A line's value text is kept from line to line
// so that its storage is reused: most values are only looked at, and one
// allocation per line would be a large share of the reading.
std::string& SetValue(PpdLine* line) {
  if (!line->value) return line->value.emplace();
  line->value->clear();
  return *line->value;
}

int Parse(Gathered gathered, PpdLine* line) {
  std::string_view text = gathered.text;
  // A NUL ends the line's meaning.
  if (gathered.hasNul) text = text.substr(0, text.find('\0'));
  if (text.size() < 2 || text[0] != '*' || text[1] == '%' || text == "*End") return 0;
  const char* end = text.data() + text.size();
  if (text[1] == '?') {
    size_t colon = text.find(':');
    if (colon == std::string_view::npos) return 0;
    line->keyword.Assign(text.data() + 2, std::min<size_t>(colon - 2, kPpdNameMax));
    const char* value = text.data() + colon + 1;
    while (value < end && (*value == ' ' || *value == '\t')) ++value;
    SetValue(line).assign(value, end);
    return kPpdMaskKeyword | kPpdMaskQuery;
  }
  const char* p = text.data() + 1;
  size_t length = ScanTo(p, end, kKeywordStop, kPpdNameMax, KeywordStops());
  line->keyword.Assign(p, length);
  p += length;
  if (line->keyword == "End") return 0;
  int mask = kPpdMaskKeyword;
  if (IsSpace(At(p, end))) {
    while (IsSpace(At(p, end))) ++p;
    Take(&p, end, true, &line->option);
    mask |= kPpdMaskOption;
    if (At(p, end) == '/') {
      ++p;
      Take(&p, end, false, &line->text);
      while (p < end && *p != '\n' && *p != ':') ++p;
      // Most texts hold no hex substring; decoding only ever shortens one.
      if (std::memchr(line->text.c_str(), '<', line->text.size())) {
        DecodePpdHex(line->text.data());
        line->text.Recount();
      }
      mask |= kPpdMaskText;
    }
  }
  if (At(p, end) == ':') {
    ++p;
    while (At(p, end) == ':' || IsSpace(At(p, end))) ++p;
    size_t rest = static_cast<size_t>(end - p);
    std::string& value = SetValue(line);
    // Quotes are dropped wherever they stand; the runs between them are
    // copied whole, and empty runs not at all (most values are one quoted
    // run).
    while (const char* quote = static_cast<const char*>(std::memchr(p, '"', rest))) {
      if (quote > p) value.append(p, quote);
      rest -= static_cast<size_t>(quote - p) + 1;
      p = quote + 1;
    }
    if (rest > 0) value.append(p, rest);
    mask |= kPpdMaskValue;
  } else {
    line->value.reset();
  }
  return mask;
}

}  // namespace

int ReadPpdLine(PpdLineReader* reader, PpdLine* line) {
  if (!reader || !line) return 0;
  for (;;) {
    line->keyword.clear();
    line->option.clear();
    line->text.clear();
    Gathered gathered;
    if (!Gather(reader, &gathered)) return 0;
    int mask = Parse(gathered, line);
    if (mask) return mask;
  }
}

}  // namespace orvex
