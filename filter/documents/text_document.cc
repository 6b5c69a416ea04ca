/*
 * Turns a stream of text bytes into a paged PostScript document. WriteTextDocument fixes the
 * layout first, then writes the header and the prolog, whose short operators the pages call. Each
 * input chunk then passes through the decoder, which yields characters, to the typesetter, which
 * collects one line of cells and writes it when the line ends. Pages are opened lazily by their
 * first mark, so the page count is known only after the typesetter's End, and the trailer carries
 * it. The layout, the glyph table and the prolog must agree, because page content names only
 * column numbers, line numbers and one-byte codes.
 */
#include "filter/documents/text_document.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <string>

#include "filter/documents/ps_output.h"

namespace orvex {
namespace {

using documents::InputReader;
using documents::PsOutput;

// Characters beyond Latin-1 that Courier has, at the codes Windows-1252
// gives them (Latin-1 leaves 0x80-0x9F to control characters, which are
// never printed).
struct ExtraGlyph {
  char32_t character;
  unsigned char code;
  const char* glyph;
};
// CodeOf and WriteProlog both read this table, so the code a character gets and the glyph the font
// shows for it cannot drift apart. A code must lie in 0x80-0x9F, the only range WriteProlog fills
// from here. A character not listed, such as U+20AC, prints as the substitute.
constexpr ExtraGlyph kExtraGlyphs[] = {
    {0x201A, 0x82, "quotesinglbase"}, {0x0192, 0x83, "florin"},       {0x201E, 0x84, "quotedblbase"},
    {0x2026, 0x85, "ellipsis"},       {0x2020, 0x86, "dagger"},       {0x2021, 0x87, "daggerdbl"},
    {0x02C6, 0x88, "circumflex"},     {0x2030, 0x89, "perthousand"},  {0x0160, 0x8A, "Scaron"},
    {0x2039, 0x8B, "guilsinglleft"},  {0x0152, 0x8C, "OE"},           {0x017D, 0x8E, "Zcaron"},
    {0x2018, 0x91, "quoteleft"},      {0x2019, 0x92, "quoteright"},   {0x201C, 0x93, "quotedblleft"},
    {0x201D, 0x94, "quotedblright"},  {0x2022, 0x95, "bullet"},       {0x2013, 0x96, "endash"},
    {0x2014, 0x97, "emdash"},         {0x02DC, 0x98, "tilde"},        {0x2122, 0x99, "trademark"},
    {0x0161, 0x9A, "scaron"},         {0x203A, 0x9B, "guilsinglright"}, {0x0153, 0x9C, "oe"},
    {0x017E, 0x9E, "zcaron"},         {0x0178, 0x9F, "Ydieresis"},
};

constexpr unsigned char kSubstitute = '?';

// The one-byte code of a printable character in the font's encoding.
unsigned char CodeOf(char32_t c) {
  // In these two ranges the code equals the character. 0x7F-0x9F is left out, so a control
  // character that got this far would become the substitute and not one of the extra glyphs.
  if ((c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
  for (const ExtraGlyph& extra : kExtraGlyphs) {
    if (extra.character == c) return extra.code;
  }
  return kSubstitute;
}

// The length of the UTF-8 sequence at `p` and its character, or 0 when the
// `available` bytes are a well-formed beginning cut short. A byte that
// begins no well-formed sequence is one character of Latin-1.
size_t DecodeUtf8(const unsigned char* p, size_t available, char32_t* character) {
  // `available` must be at least 1, as the lead byte is read unconditionally.
  const unsigned char lead = p[0];
  size_t length;
  char32_t value;
  char32_t lowest;
  if (lead < 0x80) {
    *character = lead;
    // Leads 0xC0, 0xC1 and 0xF5 upwards match no branch below: the first two could only begin
    // overlong forms, the others values above U+10FFFF.
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, lowest = 0x10000;
  } else {
    *character = lead;
    return 1;
  }
  for (size_t i = 1; i < length; ++i) {
    // Checked before the byte is read. Since the bytes so far were all valid, 0 really means that
    // more input could complete the sequence.
    if (i == available) return 0;
    if ((p[i] & 0xC0) != 0x80) {
      *character = lead;
      return 1;
    }
    // Each further byte adds six bits: E2 80 99 gives 0x2, then 0x80, then 0x2019, which CodeOf
    // maps to 0x92. The check below sees the value before the remaining bytes are shifted in,
    // hence its shifted limits: ED A0 gives 0x360, which is 0xD800 >> 6, the first surrogate.
    value = (value << 6) | (p[i] & 0x3F);
    // Overlong forms, surrogates and values above U+10FFFF are seen at the
    // second byte already, so a cut sequence is never taken for a good one.
    if (i == 1 && ((length == 3 && (value < (lowest >> 6) || (value >= 0x360 && value < 0x380))) ||
                   (length == 4 && (value < (lowest >> 12) || value > 0x10FFFF >> 12)))) {
      *character = lead;
      // Only the lead is used up; the bytes after it are decoded again on their own.
      return 1;
    }
  }
  *character = value;
  return length;
}

struct Layout {
  double charWidth = 0, lineHeight = 0;
  double left = 0, right = 0, bottom = 0, top = 0;
  int width = 0;      // characters a column holds
  int lines = 0;      // lines a page holds, the header's among them
  int firstLine = 0;  // the first line of text (after the header)
  int columns = 1;

  double Baseline() const { return top - 0.8 * lineHeight; }
  // The two extra characters are the gap between columns, the same gap MakeLayout subtracts when
  // it divides the width.
  double ColumnStep() const { return (width + 2) * charWidth; }
};

Result<Layout> MakeLayout(const PageFrame& frame, const TextSettings& settings) {
  Layout layout;
  layout.charWidth = 72.0 / settings.charsPerInch;
  layout.lineHeight = 72.0 / settings.linesPerInch;
  layout.left = settings.pageLeft ? *settings.pageLeft : frame.left;
  layout.right = settings.pageRight ? frame.width - *settings.pageRight : frame.right;
  layout.bottom = settings.pageBottom ? *settings.pageBottom : frame.bottom;
  layout.top = settings.pageTop ? frame.height - *settings.pageTop : frame.top;
  layout.columns = settings.columns;
  // The small addition keeps a quotient that should be whole, but came out a hair below it, from
  // losing a character or a line to floor.
  const double across = std::floor((layout.right - layout.left) / layout.charWidth + 1e-6);
  const double down = std::floor((layout.top - layout.bottom) / layout.lineHeight + 1e-6);
  // With 576 points across at 10 characters per inch, 80 characters fit; two columns get (80 - 2)
  // / 2 = 39 each.
  const double width = std::floor((across - 2.0 * (layout.columns - 1)) / layout.columns);
  layout.firstLine = settings.prettyPrint ? 2 : 0;
  // Tested while still in floating point, so margins that overlap, giving negative sizes, are
  // refused too. The typesetter relies on this: it needs at least one cell in a line and one text
  // line on a page.
  if (width < 1 || down <= layout.firstLine) {
    return Status::Never("the page margins, cpi, lpi and columns leave no room for a line of text on a " +
                         std::to_string(std::lround(frame.width)) + " x " + std::to_string(std::lround(frame.height)) +
                         " point page");
  }
  layout.width = static_cast<int>(width);
  layout.lines = static_cast<int>(down);
  return layout;
}

void WriteProlog(PsOutput& out, const Layout& layout) {
  // The built-in encoding is copied because it cannot be modified. Its codes 39, 45 and 96 hold a
  // curly quote, the minus sign and another curly quote, so the ASCII shapes are put in their
  // place. One reference to Enc stays on the stack for the "dup ... put" lines of the loop and is
  // removed by the "pop" after it.
  out.Write(
      "%%BeginProlog\n"
      "/OrvexText 24 dict def\n"
      "OrvexText begin\n"
      "/Enc ISOLatin1Encoding 256 array copy def\n"
      "Enc dup 39 /quotesingle put dup 45 /hyphen put dup 96 /grave put\n");
  // Every code of the range is set, as ISOLatin1Encoding has accents of its own in part of it;
  // codes without an extra glyph become .notdef.
  for (unsigned code = 0x80; code < 0xA0; ++code) {
    const char* glyph = ".notdef";
    for (const ExtraGlyph& extra : kExtraGlyphs) {
      if (extra.code == code) glyph = extra.glyph;
    }
    out.Write("dup ");
    out.Integer(code);
    out.Write(" /");
    out.Write(glyph);
    out.Write(" put\n");
  }
  out.Write(
      "pop\n"
      "/Courier findfont dup length dict begin\n"
      "{ 1 index /FID ne { def } { pop pop } ifelse } forall\n"
      "/Encoding Enc def currentdict end /Courier-OrvexText exch definefont pop\n");
  out.Write("/Left ");
  out.Number(layout.left);
  out.Write(" def /Right ");
  // The right edge of the last column, which may fall short of the right margin. With two columns
  // of 39 at 7.2 points it is Left + 280.8 + 295.2, that is Left + 576. H aligns the page number
  // to it and centres the title between Left and it.
  out.Number(layout.left + layout.width * layout.charWidth +
             (layout.columns - 1) * layout.ColumnStep());
  out.Write(" def /T ");
  out.Number(layout.Baseline());
  out.Write(" def /LH ");
  out.Number(layout.lineHeight);
  out.Write(" def /Step ");
  out.Number(layout.ColumnStep());
  out.Write(" def\n/F { /Courier-OrvexText findfont [");
  // A Courier glyph is 0.6 of the font size wide, so 7.2 points per character needs a size of 12.
  // The height is scaled separately by the line height, so cpi and lpi can be chosen
  // independently.
  out.Number(layout.charWidth / 0.6);
  out.Write(" 0 0 ");
  out.Number(layout.lineHeight);
  out.Write(
      " 0 0] makefont setfont /X Left def } bind def\n"
      "/C { Step mul Left add /X exch def } bind def\n"
      "/L { LH mul T exch sub X exch moveto show } bind def\n"
      "/H { /Pg exch def /Ti exch def Left T moveto show\n"
      "  Left Right add Ti stringwidth pop sub 2 div T moveto Ti show\n"
      "  Right Pg stringwidth pop sub T moveto Pg show } bind def\n"
      "end\n"
      "%%EndProlog\n");
}

// Decodes text into the font's codes, a piece at a time: a sequence cut
// by the end of one piece is finished with the next.
class Decoder {
 public:
  explicit Decoder(TextEncoding encoding) : utf8_(encoding == TextEncoding::kUtf8) {}

  // Calls `sink(character)` for each character of `bytes`; at the `end`
  // a cut sequence is read as Latin-1.
  template <typename Sink>
  void Decode(std::string_view bytes, bool end, Sink&& sink) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t size = bytes.size();
    size_t at = 0;
    // `bytes` is not advanced while the carry lasts; each round joins the carry with the same
    // first bytes. With E2 80 carried and 99 41 arriving, three bytes are used, so `at` becomes 1
    // and the main loop goes on with 41.
    while (carried_ > 0) {
      size_t take = std::min(size, sizeof carry_ - carried_);
      unsigned char joined[sizeof carry_];
      std::copy(carry_, carry_ + carried_, joined);
      std::copy(p, p + take, joined + carried_);
      char32_t character;
      size_t used = DecodeUtf8(joined, carried_ + take, &character);
      // A sequence still cut short has fewer than four bytes, so `take` was all of `bytes` and the
      // carry cannot overflow.
      if (used == 0 && !end) {
        // Still cut short: all of `bytes` joins the carry.
        std::copy(p, p + take, carry_ + carried_);
        carried_ += take;
        return;
      }
      if (used == 0) used = 1, character = joined[0];
      sink(character);
      if (used >= carried_) {
        at = used - carried_;
        carried_ = 0;
      } else {
        // A malformed sequence used only its lead. The rest of the carry moves to the front and is
        // tried again.
        std::copy(carry_ + used, carry_ + carried_, carry_);
        carried_ -= used;
      }
    }
    while (at < size) {
      const unsigned char byte = p[at];
      if (byte < 0x80 || !utf8_) {
        sink(byte);
        ++at;
        continue;
      }
      char32_t character;
      size_t used = DecodeUtf8(p + at, size - at, &character);
      if (used == 0) {
        if (!end) {
          // At most three bytes, since a complete sequence has no more than four.
          carried_ = size - at;
          std::copy(p + at, p + size, carry_);
          return;
        }
        used = 1, character = byte;
      }
      sink(character);
      at += used;
    }
  }

 private:
  bool utf8_;
  unsigned char carry_[4] = {};
  size_t carried_ = 0;
};

// Puts characters on lines, lines in columns, columns on pages, and writes
// each line once it is complete and each page once it has a mark.
class Typesetter {
 public:
  Typesetter(PsOutput& out, const Layout& layout, const TextSettings& settings)
      : out_(out), layout_(layout), settings_(settings), cells_(layout.width, ' '), line_(layout.firstLine) {}

  void Character(char32_t c) {
    switch (c) {
      case '\n':
        return NewLine();
      case '\r':
        column_ = 0;
        return;
      case '\t':
        column_ = (column_ / 8 + 1) * 8;
        return;
      case '\f':
        return FormFeed();
      case '\b':
        if (column_ > 0) --column_;
        return;
      default:
        break;
    }
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xFEFF) return;
    // Wrapping waits for the next printable character, so a line that exactly fills the column and
    // then ends in a newline leaves no blank line behind it. A tab may move column_ past the last
    // cell; this test also keeps that from writing out of bounds.
    if (column_ >= cells_.size()) {
      if (!settings_.wrap) return;
      NewLine();
    }
    cells_[column_++] = static_cast<char>(CodeOf(c));
    // used_ is the furthest cell written, not the current position, so text survives a carriage
    // return or backspace until it is overwritten.
    if (column_ > used_) used_ = column_;
  }

  void End() {
    FlushLine();
    if (pageOpen_) ClosePage();
  }

  int pages() const { return pages_; }

 private:
  void NewLine() {
    FlushLine();
    // A full column moves on to the next column, and only a full last column ends the page. Blank
    // lines count here, so enough of them produce a blank page.
    if (++line_ < layout_.lines) return;
    line_ = layout_.firstLine;
    if (++pageColumn_ < layout_.columns) return;
    EndPage();
  }

  void FormFeed() {
    FlushLine();
    EndPage();
    line_ = layout_.firstLine;
  }

  // Ends the page, printed blank when nothing was put on it.
  void EndPage() {
    if (!pageOpen_) OpenPage();
    ClosePage();
    pageColumn_ = 0;
  }

  void FlushLine() {
    // Trailing blanks are not written. A line of nothing else opens no page, though NewLine still
    // counts it.
    size_t length = std::min<size_t>(used_, cells_.size());
    while (length > 0 && cells_[length - 1] == ' ') --length;
    if (length > 0) {
      if (!pageOpen_) OpenPage();
      // The column operator is written only when a line with marks needs it, so skipped columns
      // leave no output.
      if (pageColumn_ != writtenColumn_) {
        out_.Integer(pageColumn_);
        out_.Write(" C\n");
        writtenColumn_ = pageColumn_;
      }
      out_.Put('(');
      documents::WriteStringBody(out_, std::string_view(cells_.data(), length));
      out_.Put(')');
      out_.Integer(line_);
      out_.Write(" L\n");
    }
    // Cells from used_ onwards are blank already, so clearing up to it restores an empty line.
    std::fill(cells_.begin(), cells_.begin() + static_cast<long>(std::min<size_t>(used_, cells_.size())), ' ');
    used_ = 0;
    column_ = 0;
  }

  void OpenPage() {
    ++pages_;
    out_.Write("%%Page: ");
    out_.Integer(pages_);
    out_.Put(' ');
    out_.Integer(pages_);
    out_.Write("\n/OrvexSave save def OrvexText begin F\n");
    pageOpen_ = true;
    // The page's F operator sets X back to Left, which is column 0; this must match it.
    writtenColumn_ = 0;
    if (settings_.prettyPrint) {
      out_.Put('(');
      documents::WriteStringBody(out_, Encode(settings_.date));
      out_.Write(")(");
      documents::WriteStringBody(out_, Encode(settings_.title));
      out_.Write(")(Page ");
      out_.Integer(pages_);
      out_.Write(")H\n");
    }
  }

  void ClosePage() {
    // The restore undoes the font and position set on this page, so no page depends on another and
    // they can be reordered.
    out_.Write("end OrvexSave restore showpage\n");
    pageOpen_ = false;
  }

  // A header text in the font's codes.
  std::string Encode(std::string_view text) const {
    std::string codes;
    Decoder decoder(TextEncoding::kUtf8);
    decoder.Decode(text, true, [&codes](char32_t c) {
      if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0)) codes += static_cast<char>(CodeOf(c));
    });
    // One byte is one character here, so the cut never splits one. The limit is half a column's
    // width, not half the page's: 19 characters for columns of 39.
    return codes.substr(0, static_cast<size_t>(layout_.width) / 2);
  }

  PsOutput& out_;
  // Both are references, so the layout and the settings must outlive the typesetter.
  const Layout& layout_;
  const TextSettings& settings_;
  std::string cells_;
  size_t used_ = 0;    // cells written on this line
  size_t column_ = 0;  // where the next character goes
  int line_;
  int pageColumn_ = 0;
  int writtenColumn_ = 0;
  bool pageOpen_ = false;
  int pages_ = 0;
};

std::string Now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  char text[32] = "";
  // If the local time cannot be had, the text stays empty.
  if (localtime_r(&now, &local) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

}  // namespace

// Options are checked in the order below and the first unusable one ends the parsing. An option
// not given keeps its default. The encoding is not set here; it is left to the caller.
Result<TextSettings> TextSettings::FromOptions(const std::function<const char*(std::string_view name)>& option) {
  TextSettings settings;
  if (const char* value = option("cpi")) {
    // The lower bound of 1, here and for lpi, also keeps MakeLayout from dividing by zero.
    auto number = documents::ParseNumber("cpi", value, 1, 100, false);
    if (!number.ok()) return number.status();
    settings.charsPerInch = *number;
  }
  if (const char* value = option("lpi")) {
    auto number = documents::ParseNumber("lpi", value, 1, 100, false);
    if (!number.ok()) return number.status();
    settings.linesPerInch = *number;
  }
  if (const char* value = option("columns")) {
    auto number = documents::ParseNumber("columns", value, 1, 16, true);
    if (!number.ok()) return number.status();
    settings.columns = static_cast<int>(*number);
  }
  const std::pair<const char*, std::optional<double>*> margins[] = {
      {"page-left", &settings.pageLeft},
      {"page-right", &settings.pageRight},
      {"page-top", &settings.pageTop},
      {"page-bottom", &settings.pageBottom},
  };
  for (const auto& [name, margin] : margins) {
    if (const char* value = option(name)) {
      auto number = documents::ParseNumber(name, value, 0, 14400, false);
      if (!number.ok()) return number.status();
      *margin = *number;
    }
  }
  if (const char* value = option("wrap")) {
    auto flag = documents::ParseFlag("wrap", value);
    if (!flag.ok()) return flag.status();
    settings.wrap = *flag;
  }
  if (const char* value = option("prettyprint")) {
    auto flag = documents::ParseFlag("prettyprint", value);
    if (!flag.ok()) return flag.status();
    settings.prettyPrint = *flag;
  }
  if (const char* value = option("title")) settings.title = value;
  const char* date = option("date");
  settings.date = date ? date : Now();
  return settings;
}

Status WriteTextDocument(int input_fd, int output_fd, const PageFrame& frame, const TextSettings& settings) {
  // Done before anything is written, so a layout that does not fit leaves the output untouched.
  Result<Layout> layout = MakeLayout(frame, settings);
  if (!layout.ok()) return layout.status();
  PsOutput out(output_fd);
  documents::WriteDocumentHeader(out, frame, settings.title, layout->left, layout->bottom, layout->right, layout->top);
  out.Write("%%Pages: (atend)\n%%EndComments\n");
  WriteProlog(out, *layout);

  InputReader in(input_fd);
  Typesetter typesetter(out, *layout, settings);
  Decoder decoder(settings.encoding);
  auto sink = [&typesetter](char32_t c) { typesetter.Character(c); };
  for (;;) {
    std::string_view chunk = in.Chunk();
    // The empty chunk that marks the end is decoded too, as it makes the decoder give out a
    // sequence it still carries. The chunk is consumed only afterwards, since it points into the
    // reader's buffer.
    decoder.Decode(chunk, chunk.empty(), sink);
    if (chunk.empty()) break;
    in.Consume(chunk.size());
  }
  // A read error also shows up as an empty chunk, so only this tells it from the true end.
  // Returning here leaves out the trailer and whatever is still buffered.
  Status read = in.status();
  if (!read.ok()) return read;
  // Must come before the count is read: an unfinished last line may open one more page.
  typesetter.End();
  out.Write("%%Trailer\n%%Pages: ");
  out.Integer(typesetter.pages());
  out.Write("\n%%EOF\n");
  return out.Finish();
}

}  // namespace orvex
