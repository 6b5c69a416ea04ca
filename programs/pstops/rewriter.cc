#include "programs/pstops/rewriter.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "programs/pstops/dsc_reader.h"
#include "programs/pstops/stage_io.h"

namespace orvex::pstops {
namespace {

constexpr std::string_view kAdobeHeader = "%!PS-Adobe-";
// Header comments beyond this are taken as the start of the body.
constexpr size_t kMaxHeader = 1024 * 1024;
// What the part before the first page may take in memory before it moves to
// a temporary file.
constexpr size_t kPrologueMemory = 4 * 1024 * 1024;
// How much of the body is checked for binary data that has no place there.
constexpr size_t kBinaryProbe = 1024;

// The comments the stage acts on.
enum class Dsc {
  Other,
  Continuation,
  EndComments,
  Pages,
  BoundingBox,
  Orientation,
  EndProlog,
  BeginSetup,
  EndSetup,
  Page,
  PageHeader,
  BeginPageSetup,
  EndPageSetup,
  PageTrailer,
  Trailer,
  Eof,
  BeginDocument,
  EndDocument,
  BeginData,
  BeginBinary,
};

Dsc Classify(std::string_view text) {
  if (text.substr(0, 3) == "%%+") return Dsc::Continuation;
  size_t end = text.find_first_of(": \t");
  std::string_view keyword = text.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2);
  bool colon = end != std::string_view::npos && text[end] == ':';
  static constexpr std::pair<std::string_view, Dsc> kKeywords[] = {
      {"EndComments", Dsc::EndComments},   {"Pages", Dsc::Pages},
      {"BoundingBox", Dsc::BoundingBox},   {"HiResBoundingBox", Dsc::BoundingBox},
      {"Orientation", Dsc::Orientation},   {"EndProlog", Dsc::EndProlog},
      {"BeginSetup", Dsc::BeginSetup},     {"EndSetup", Dsc::EndSetup},
      {"BeginPageSetup", Dsc::BeginPageSetup}, {"EndPageSetup", Dsc::EndPageSetup},
      {"PageTrailer", Dsc::PageTrailer},   {"Trailer", Dsc::Trailer},
      {"EOF", Dsc::Eof},                   {"BeginDocument", Dsc::BeginDocument},
      {"EndDocument", Dsc::EndDocument},   {"BeginData", Dsc::BeginData},
      {"BeginBinary", Dsc::BeginBinary},
  };
  for (const auto& [name, kind] : kKeywords) {
    if (keyword == name) return kind;
  }
  if (keyword == "Page") return colon ? Dsc::Page : Dsc::Other;
  if (keyword.substr(0, 4) == "Page") return Dsc::PageHeader;
  return Dsc::Other;
}

std::string_view TrimLeft(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string_view LineText(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

template <typename Number>
bool ParseNumber(std::string_view text, Number* number) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *number);
  return error == std::errc() && end == text.data() + text.size();
}

// The first token of `text`: a PostScript string in parentheses (nested
// parentheses and backslash escapes allowed) or a run of non-blanks.
std::string_view TakeToken(std::string_view& text) {
  text = TrimLeft(text);
  size_t end = 0;
  if (!text.empty() && text.front() == '(') {
    int depth = 0;
    for (; end < text.size(); ++end) {
      if (text[end] == '\\') {
        ++end;
      } else if (text[end] == '(') {
        ++depth;
      } else if (text[end] == ')' && --depth == 0) {
        ++end;
        break;
      }
    }
    end = std::min(end, text.size());
  } else {
    while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
  }
  std::string_view token = text.substr(0, end);
  text.remove_prefix(end);
  return token;
}

// The label of "%%Page: label ordinal". A lone number serves as both.
std::optional<std::string> PageLabel(std::string_view text) {
  std::string_view rest = text.substr(text.find(':') + 1);
  std::string_view label = TakeToken(rest);
  std::string_view ordinal = TrimRight(TrimLeft(rest));
  if (ordinal.empty()) ordinal = label;
  unsigned long number = 0;
  if (label.empty() || !ParseNumber(ordinal, &number) || number == 0) return std::nullopt;
  return std::string(label);
}

// A header comment is '%' and a visible character; the header also ends
// where a document without %%EndComments goes on with its structure.
bool IsHeaderComment(std::string_view text) {
  if (text.size() < 2 || text[0] != '%' || text[1] <= ' ' || text[1] >= 0x7F) return false;
  if (text[1] != '%') return true;
  switch (Classify(text)) {
    case Dsc::Other:
      return text.substr(2, 5) != "Begin" && text.substr(2, 3) != "End";
    case Dsc::Continuation:
    case Dsc::EndComments:
    case Dsc::Pages:
    case Dsc::BoundingBox:
    case Dsc::Orientation:
      return true;
    default:
      return false;
  }
}

// Control characters that PostScript text does not hold. Control-D ends a
// job on a serial line and may follow a short document.
bool IsBinary(unsigned char c) {
  return c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v' && c != 0x04;
}

// A PostScript string holding `text`: parentheses, backslashes and bytes
// that are not printable ASCII escaped.
std::string PostScriptString(std::string_view text) {
  std::string out = "(";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + ")";
}

template <typename Number>
std::string PostScriptArray(const std::optional<std::array<Number, 4>>& box) {
  if (!box) return "null";
  std::string out = "[";
  for (Number value : *box) {
    char text[32];
    out += std::string(text, std::to_chars(text, text + sizeof text, value).ptr) + " ";
  }
  out.back() = ']';
  return out;
}

// Sets up the placement of pages on sheets. Each page runs inside
// save/restore with its slot's matrix and clip; its own showpage is held
// back by the page device's EndPage (which also catches a showpage bound
// into a procedure) and the sheet goes out with orvexNupSheet, which adds
// the label. initmatrix, initclip and initgraphics keep a page inside its
// slot, and a page's setpagedevice, which would erase the sheet, is
// ignored.
//
// The slots form a grid of `cols` by `rows` on the sheet, or with
// fit-to-page on its printable area, filled in the layout's order. Two and
// six pages share a sheet turned on its side (a quarter to the left, or to
// the right for landscape pages, which then stand upright), page 1 on the
// left as the sheet is read. A page is turned as its orientation says,
// scaled to fit its slot (one page on a sheet keeps its size unless
// fit-to-page shrinks it to the printable area) and centred in it.
std::string PlacementProcedures(const PageOptions& pages, const std::optional<std::array<float, 4>>& area,
                                const std::optional<std::array<double, 4>>& box) {
  const int n = pages.numberUp;
  const int cols = n == 2 ? 2 : n == 6 ? 3 : n == 16 ? 4 : n == 9 ? 3 : n == 4 ? 2 : 1;
  const int rows = n / cols;
  const bool landscape = pages.orientation == 4 || pages.orientation == 5;
  const int turn = n == 2 || n == 6 ? (landscape ? -90 : 90) : 0;
  const int rot = pages.orientation == 4 ? 90 : pages.orientation == 5 ? -90 : pages.orientation == 6 ? 180 : 0;
  const int border = pages.border == PageBorder::None ? 0
                     : pages.border == PageBorder::Single || pages.border == PageBorder::SingleThick ? 1
                                                                                                      : 2;
  const bool thick = pages.border == PageBorder::SingleThick || pages.border == PageBorder::DoubleThick;
  auto flag = [](bool on) { return on ? std::string("true") : std::string("false"); };
  return "userdict /orvexNup 64 dict put\n"
         "userdict /orvexNup get begin\n"
         "/n " + std::to_string(n) + " def /cols " + std::to_string(cols) + " def /rows " + std::to_string(rows) +
         " def /turn " + std::to_string(turn) + " def\n"
         "/colsfirst " + flag(pages.layout.columnsFirst) + " def /rtl " + flag(pages.layout.rightToLeft) +
         " def /btt " + flag(pages.layout.bottomToTop) + " def\n"
         "/rot " + std::to_string(rot) + " def /swap " + flag(landscape) + " def /fit " + flag(pages.fitToPage) +
         " def /mirror " + flag(pages.mirror) + " def\n"
         "/area " + PostScriptArray(area) + " def /box " + PostScriptArray(box) + " def\n"
         "/border " + std::to_string(border) + " def /thick " + flag(thick) + " def\n"
         "/label " + (pages.label.empty() ? std::string("null") : PostScriptString(pages.label)) + " def\n"
         "/transmit false def\n"
         "/endpage currentpagedevice /EndPage get def\n"
         "/min { 2 copy gt { exch } if pop } def\n"
         "/sheetsize { currentpagedevice /PageSize get aload pop /h exch def /w exch def } def\n"
         "/frame { usefit area null ne and { area aload pop } { 0 0 w h } ifelse } def\n"
         "/pagebox { usefit box null ne and { box aload pop } { 0 0 pw ph } ifelse } def\n"
         "/layout {\n"
         "  matrix defaultmatrix setmatrix\n"
         "  mirror { w 0 translate -1 1 scale } if\n"
         "  frame /fy1 exch def /fx1 exch def /fy0 exch def /fx0 exch def\n"
         "  fx0 fy0 translate /fw fx1 fx0 sub def /fh fy1 fy0 sub def\n"
         "  turn 90 eq { fw 0 translate 90 rotate fw fh /fw exch def /fh exch def } if\n"
         "  turn -90 eq { 0 fh translate -90 rotate fw fh /fw exch def /fh exch def } if\n"
         "  colsfirst { /r k rows mod def /c k rows idiv def } { /c k cols mod def /r k cols idiv def } ifelse\n"
         "  rtl { /c cols 1 sub c sub def } if\n"
         "  btt { /r rows 1 sub r sub def } if\n"
         "  /cw fw cols div def /ch fh rows div def\n"
         "  c cw mul cw 2 div add fh r ch mul sub ch 2 div sub translate\n"
         "  pagebox /by1 exch def /bx1 exch def /by0 exch def /bx0 exch def\n"
         "  /bw bx1 bx0 sub def /bh by1 by0 sub def\n"
         "  rot 90 eq rot -90 eq or { bh bw } { bw bh } ifelse /th exch def /tw exch def\n"
         "  /s cw tw div ch th div min def /fits s 1 ge def\n"
         "  n 1 eq { fits usefit not or { /s 1 def } if } if\n"
         "  s s scale rot rotate bx0 bx1 add -2 div by0 by1 add -2 div translate\n"
         "} def\n"
         "/place {\n"
         "  /k exch def sheetsize\n"
         "  swap { h w } { w h } ifelse /ph exch def /pw exch def\n"
         "  /usefit fit def layout\n"
         "  n 1 eq usefit and fits and { /usefit false def layout } if\n"
         "  /m matrix currentmatrix def\n"
         "  newpath bx0 by0 bw bh rectclip\n"
         "} def\n"
         "/rect { /rh exch def /rw exch def /ry exch def /rx exch def\n"
         "  newpath rx ry moveto rw 0 rlineto 0 rh rlineto rw neg 0 rlineto closepath } def\n"
         "/drawborder { border 0 ne {\n"
         "  gsave systemdict /initgraphics get exec m setmatrix 0 setgray [] 0 setdash\n"
         "  thick { 1 } { 0.24 } ifelse s div setlinewidth\n"
         "  bx0 by0 bw bh rect stroke\n"
         "  border 2 eq { /d 3 s div def bx0 d add by0 d add bw d 2 mul sub bh d 2 mul sub rect stroke } if\n"
         "  grestore } if } def\n"
         "/drawlabel { label null ne {\n"
         "  gsave systemdict /initgraphics get exec 0 setgray /Helvetica findfont 12 scalefont setfont sheetsize\n"
         "  area null eq { 0 0 w h } { area aload pop } ifelse /ly1 exch def /lx1 exch def /ly0 exch def /lx0 exch def\n"
         "  lx0 lx1 add label stringwidth pop sub 2 div\n"
         "  dup ly1 14 sub moveto label show ly0 4 add moveto label show\n"
         "  grestore } if } def\n"
         "/initmatrix { //orvexNup /m get setmatrix } def\n"
         "/initclip { systemdict /initclip get exec matrix currentmatrix //orvexNup begin m setmatrix\n"
         "  newpath bx0 by0 bw bh rectclip end setmatrix } def\n"
         "/initgraphics { systemdict /initgraphics get exec\n"
         "  //orvexNup /initmatrix get exec //orvexNup /initclip get exec } def\n"
         "/setpagedevice { pop } def\n"
         "end\n"
         "userdict begin\n"
         "/orvexNupOpen { //orvexNup begin /state save def place end\n"
         "  [/initmatrix /initclip /initgraphics /setpagedevice]\n"
         "  { userdict exch dup //orvexNup exch get put } forall } def\n"
         "/orvexNupClose { //orvexNup begin drawborder state end restore } def\n"
         "/orvexNupSheet { //orvexNup begin drawlabel end\n"
         "  //orvexNup /transmit true put systemdict /showpage get exec\n"
         "  //orvexNup /transmit false put } def\n"
         "end\n"
         "<< /EndPage { //orvexNup /transmit get 1 index 2 eq or\n"
         "  { //orvexNup /endpage get exec } { pop pop false } ifelse } >> setpagedevice\n";
}

std::string ErrnoText(int error) { return std::strerror(error); }

// The output's sheets: written as they come, or kept in a temporary file
// (with their offsets and labels in memory) when the order or the number of
// copies needs them again. Numbers the %%Page comments it writes.
class Sheets {
 public:
  explicit Sheets(Output& out) : out_(out) {}

  // Code that goes at the start of the first side of every copy, and of
  // the second.
  void SetSourceCode(std::string first, std::string later) {
    firstCode_ = std::move(first);
    laterCode_ = std::move(later);
  }

  bool Spool() {
    file_ = TempFile::Create();
    return file_ != nullptr;
  }
  bool spooled() const { return file_ != nullptr; }

  void Begin(std::string_view label) {
    if (!file_) {
      WritePageComment(label);
      return;
    }
    records_.push_back({file_->size(), 0, std::string(label)});
  }
  void Write(std::string_view bytes) {
    if (file_) {
      file_->Append(bytes);
    } else {
      out_.Write(bytes);
    }
  }
  // For the document's own bytes, which the output may write from where
  // the reader has them.
  void Lend(std::string_view bytes) {
    if (file_) {
      file_->Append(bytes);
    } else {
      out_.Lend(bytes);
    }
  }
  void End() {
    if (file_) records_.back().length = file_->size() - records_.back().offset;
  }

  // The kept sheets, `copies` times, each copy in order or reversed. With
  // `blank` (two-sided printing), a copy with an odd number of sides keeps
  // its first page on a front: in order a blank side follows the copy when
  // another one comes; reversed, the blank back of the copy's last sheet
  // comes first.
  bool Replay(bool reverse, int copies, std::string_view blank) {
    const bool odd = !blank.empty() && records_.size() % 2 == 1;
    for (int copy = 0; copy < copies; ++copy) {
      sideInCopy_ = 0;
      if (reverse && odd) {
        WritePageComment("(blank)");
        out_.Write(blank);
      }
      for (size_t i = 0; i < records_.size(); ++i) {
        const Record& record = records_[reverse ? records_.size() - 1 - i : i];
        WritePageComment(record.label);
        if (!file_->CopyTo(out_, record.offset, record.length)) return false;
      }
      if (!reverse && odd && copy + 1 < copies) {
        WritePageComment("(blank)");
        out_.Write(blank);
      }
    }
    return true;
  }

  int written() const { return written_; }
  int error() const { return file_ ? file_->error() : 0; }

 private:
  struct Record {
    uint64_t offset;
    uint64_t length;
    std::string label;
  };

  void WritePageComment(std::string_view label) {
    char ordinal[16] = " ";
    char* end = std::to_chars(ordinal + 1, ordinal + sizeof ordinal - 1, ++written_).ptr;
    *end++ = '\n';
    out_.Write("%%Page: ");
    out_.Write(label);
    out_.Write(std::string_view(ordinal, static_cast<size_t>(end - ordinal)));
    ++sideInCopy_;
    if (sideInCopy_ == 1) out_.Write(firstCode_);
    if (sideInCopy_ == 2) out_.Write(laterCode_);
  }

  Output& out_;
  std::unique_ptr<TempFile> file_;
  std::vector<Record> records_;
  int written_ = 0;
  int sideInCopy_ = 0;
  std::string firstCode_;
  std::string laterCode_;
};

class Rewriter {
 public:
  Rewriter(const StageSettings& settings, int input, int output)
      : s_(settings), reader_(input), out_(output), prologue_(kPrologueMemory), sheets_(out_) {
    for (const Feature& feature : s_.pageSetupFeatures) {
      pageSetup_ += FeatureText(feature.keyword, feature.choice, feature.code);
    }
    if (!pageSetup_.empty()) pageSetupSection_ = "%%BeginPageSetup\n" + pageSetup_ + "%%EndPageSetup\n";
    std::string first, later;
    for (const Feature& feature : s_.firstSheetFeatures) first += FeatureText(feature.keyword, feature.choice, feature.code);
    for (const Feature& feature : s_.laterSheetFeatures) later += FeatureText(feature.keyword, feature.choice, feature.code);
    sheets_.SetSourceCode(std::move(first), std::move(later));
    reader_.BeforeReuse([this] { out_.Flush(); });
  }

  RewriteOutcome Run();

 private:
  enum class PrologueEnd { Page, Trailer, Eof, End };

  // A document with a "%!PS-Adobe-" header: rewritten when it has pages,
  // else given the document-level code.
  void RunAdobeDocument();

  // The first failure is the one reported: what follows is its echo.
  bool Fail(std::string message) { return Record(Status::Never(std::move(message))); }
  // A file system or descriptor that failed the stage, not the document.
  bool FailIo(std::string message) { return Record(Status::TryLater(std::move(message))); }
  bool Record(Status status) {
    if (outcome_.status.ok()) outcome_.status = std::move(status);
    return false;
  }
  int numberUp() const { return s_.pages.numberUp; }
  // Whether pages run inside the placement procedures.
  bool placed() const { return s_.pages.ChangesPlacement(); }
  // Whether the printer makes the copies: always but where the stage
  // repeats the pages of a DSC document.
  bool DeviceCopies(bool dsc) const { return s_.copies > 1 && (!dsc || !s_.repeatCopies); }
  std::string CopiesFeature() const {
    std::string n = std::to_string(s_.copies);
    return FeatureText("NumCopies", n, "<< /NumCopies " + n + " >> setpagedevice");
  }

  // The length of the line at the reading position, line end included; 0
  // when it is longer than a comment line may be.
  size_t PeekLineLength();
  void ReadHeader();
  bool CheckBodyStart();
  void CopyRest();
  // Handles what a comment means for the reading itself: embedded
  // documents and sections of data to skip.
  void Track(const Piece& piece, Dsc kind);
  bool RejectCutComment(const Piece& piece, Dsc kind);

  PrologueEnd ReadPrologue();
  void WriteHeader(bool dsc);
  void WriteDocumentLevelCode();
  bool WritePrologue();
  std::string SetupCode() const;
  // The header's %%BoundingBox, when it gives one with an area.
  std::optional<std::array<double, 4>> DocumentBox() const;

  bool RunPages();
  bool StartPage();
  void Emit(std::string_view bytes) {
    if (emit_) sheets_.Write(bytes);
  }
  void EmitInput(std::string_view bytes) {
    if (emit_) sheets_.Lend(bytes);
  }
  void InsertPageSetup(bool withComments);
  bool PageComment(const Piece& piece, Dsc kind);
  bool EndPage();
  bool FinishPages();
  bool RunTrailer(PrologueEnd how);
  // The end of the input ends the last page, and any embedded document or
  // data section still open: many programs write no trailer.
  bool EndWithoutTrailer();

  const StageSettings& s_;
  DscReader reader_;
  Output out_;
  RewriteOutcome outcome_;

  // The page set-up code, the same for every page: bare, and as a section.
  std::string pageSetup_;
  std::string pageSetupSection_;

  std::vector<std::string> header_;
  Spool prologue_;
  std::optional<uint64_t> endProlog_, beginSetup_, endSetup_;
  // The comment line that ended the part read ahead.
  std::string pending_;
  int depth_ = 0;

  Sheets sheets_;
  int pageIndex_ = 0;
  int sheetIndex_ = 0;
  int slot_ = 0;
  bool pageSelected_ = false;
  bool sheetSelected_ = false;
  bool emit_ = false;
  bool pageHeader_ = false;
  bool inPageSetup_ = false;
  bool pageSetupDone_ = false;
  // Whether the page's bytes so far end with a line end.
  bool pageAtLineStart_ = true;
  // What one copy holds so far, once the document's pages are seen.
  bool counted_ = false;
  long pagesPrinted_ = 0;
  long sidesPrinted_ = 0;
};

size_t Rewriter::PeekLineLength() {
  std::string_view ahead = reader_.Peek(kMaxCommentLine + 2);
  size_t end = ahead.find_first_of("\r\n");
  if (end == std::string_view::npos) return ahead.size() <= kMaxCommentLine ? ahead.size() : 0;
  if (end >= kMaxCommentLine) return 0;
  if (ahead[end] == '\r' && end + 1 < ahead.size() && ahead[end + 1] == '\n') ++end;
  return end + 1;
}

void Rewriter::ReadHeader() {
  size_t total = 0;
  for (;;) {
    size_t length = PeekLineLength();
    if (length == 0 || total + length > kMaxHeader) return;
    if (!header_.empty() && !IsHeaderComment(LineText(reader_.Peek(length)))) return;
    header_.emplace_back(reader_.Take(length));
    total += length;
    if (Classify(LineText(header_.back())) == Dsc::EndComments) return;
  }
}

bool Rewriter::CheckBodyStart() {
  std::string_view ahead = reader_.Peek(kBinaryProbe);
  while (!ahead.empty()) {
    size_t end = ahead.find_first_of("\r\n");
    std::string_view line = ahead.substr(0, end);
    if (line.substr(0, 13) == "%%BeginBinary" || line.substr(0, 11) == "%%BeginData") return true;
    for (char c : line) {
      if (IsBinary(static_cast<unsigned char>(c))) {
        return Fail("binary data follows the header comments of a DSC document (binary data belongs in "
                    "%%BeginBinary or %%BeginData sections); the document cannot be rewritten");
      }
    }
    if (end == std::string_view::npos) break;
    ahead.remove_prefix(end + 1);
  }
  return true;
}

void Rewriter::CopyRest() {
  for (Piece piece = reader_.Raw(); piece.kind != Piece::Kind::End; piece = reader_.Raw()) {
    out_.Lend(piece.bytes);
    if (out_.error()) return;
  }
}

void Rewriter::Track(const Piece& piece, Dsc kind) {
  switch (kind) {
    case Dsc::BeginDocument:
      ++depth_;
      break;
    case Dsc::EndDocument:
      if (depth_ > 0) --depth_;
      break;
    case Dsc::BeginData:
    case Dsc::BeginBinary: {
      std::string_view rest = piece.Text();
      rest.remove_prefix(rest.find(':') == std::string_view::npos ? rest.size() : rest.find(':') + 1);
      uint64_t count = 0;
      if (!ParseNumber(TakeToken(rest), &count)) break;
      TakeToken(rest);  // the type of data
      if (kind == Dsc::BeginData && TakeToken(rest) == "Lines") {
        reader_.SkipLines(count);
      } else {
        reader_.SkipBytes(count);
      }
      break;
    }
    default:
      break;
  }
}

bool Rewriter::RejectCutComment(const Piece& piece, Dsc kind) {
  if (!piece.cut || kind == Dsc::Other || kind == Dsc::Continuation) return true;
  std::string start(piece.bytes.substr(0, 40));
  return Fail("a DSC comment line is longer than " + std::to_string(kMaxCommentLine) + " bytes: \"" + start +
              "...\"");
}

Rewriter::PrologueEnd Rewriter::ReadPrologue() {
  for (;;) {
    Piece piece = reader_.Next();
    if (piece.kind == Piece::Kind::End) return PrologueEnd::End;
    if (piece.kind == Piece::Kind::Comment) {
      Dsc kind = Classify(piece.Text());
      if (!RejectCutComment(piece, kind)) return PrologueEnd::End;
      if (depth_ == 0 && !piece.cut) {
        uint64_t here = prologue_.size();
        switch (kind) {
          case Dsc::Page:
          case Dsc::Trailer:
          case Dsc::Eof:
            pending_.assign(piece.bytes);
            return kind == Dsc::Page ? PrologueEnd::Page : kind == Dsc::Trailer ? PrologueEnd::Trailer : PrologueEnd::Eof;
          case Dsc::EndProlog:
            if (!endProlog_) endProlog_ = here;
            break;
          case Dsc::BeginSetup:
            if (!beginSetup_) beginSetup_ = here;
            break;
          case Dsc::EndSetup:
            if (beginSetup_ && !endSetup_) endSetup_ = here;
            break;
          default:
            break;
        }
      }
      Track(piece, kind);
    }
    if (!prologue_.Append(piece.bytes)) {
      FailIo("cannot keep the document's prolog in a temporary file: " + ErrnoText(prologue_.error()));
      return PrologueEnd::End;
    }
  }
}

void Rewriter::WriteHeader(bool dsc) {
  if (!dsc) {
    for (const std::string& line : header_) out_.Write(line);
    return;
  }
  bool pagesWritten = false;
  bool dropping = false;
  for (const std::string& line : header_) {
    Dsc kind = Classify(LineText(line));
    if (kind == Dsc::Continuation && dropping) continue;
    dropping = false;
    if (kind == Dsc::Pages) {
      if (!pagesWritten) out_.Write("%%Pages: (atend)\n");
      pagesWritten = true;
      dropping = true;
      continue;
    }
    // With several pages on a sheet the document's box and orientation no
    // longer describe the output.
    if (placed() && (kind == Dsc::BoundingBox || kind == Dsc::Orientation)) {
      dropping = true;
      continue;
    }
    if (kind == Dsc::EndComments && !pagesWritten) {
      out_.Write("%%Pages: (atend)\n");
      pagesWritten = true;
    }
    out_.Write(line);
    if (kind == Dsc::EndComments) return;
  }
  if (!pagesWritten) out_.Write("%%Pages: (atend)\n");
  out_.Write("%%EndComments\n");
}

void Rewriter::WriteDocumentLevelCode() {
  std::string code;
  for (const auto* list : {&s_.prologFeatures, &s_.setupFeatures, &s_.pageSetupFeatures}) {
    for (const Feature& feature : *list) code += FeatureText(feature.keyword, feature.choice, feature.code);
  }
  if (DeviceCopies(false)) code += CopiesFeature();
  if (!code.empty() && !header_.empty() && LineText(header_.back()).size() == header_.back().size()) {
    out_.Write("\n");
  }
  out_.Write(code);
  if (!s_.pages.IsPlain()) {
    outcome_.warnings.push_back("the document has no %%Page comments, so page-ranges, page-set, outputorder "
                               "and number-up cannot apply; it prints as it is");
  }
  if (s_.copies > 1 && s_.repeatCopies) {
    outcome_.warnings.push_back("the document has no %%Page comments, so its copies cannot be collated; "
                               "the printer makes them uncollated");
  }
}

std::optional<std::array<double, 4>> Rewriter::DocumentBox() const {
  constexpr std::string_view kKeyword = "%%BoundingBox:";
  for (const std::string& line : header_) {
    std::string_view rest = LineText(line);
    if (rest.substr(0, kKeyword.size()) != kKeyword) continue;
    rest.remove_prefix(kKeyword.size());
    std::array<double, 4> box{};
    for (double& value : box) {
      if (!ParseNumber(TakeToken(rest), &value)) return std::nullopt;
    }
    if (box[2] <= box[0] || box[3] <= box[1]) return std::nullopt;
    return box;
  }
  return std::nullopt;
}

std::string Rewriter::SetupCode() const {
  std::string code;
  for (const Feature& feature : s_.setupFeatures) code += FeatureText(feature.keyword, feature.choice, feature.code);
  if (DeviceCopies(true)) code += CopiesFeature();
  if (placed()) code += PlacementProcedures(s_.pages, s_.imageableArea, DocumentBox());
  return code;
}

bool Rewriter::WritePrologue() {
  std::string prolog;
  for (const Feature& feature : s_.prologFeatures) prolog += FeatureText(feature.keyword, feature.choice, feature.code);
  std::string setup = SetupCode();
  uint64_t end = prologue_.size();
  if (!endSetup_) setup = beginSetup_ ? setup : "%%BeginSetup\n" + setup + "%%EndSetup\n";
  // Without an end of prolog the prolog code goes just before the set-up.
  uint64_t prologAt = endProlog_ ? *endProlog_ : beginSetup_ ? *beginSetup_ : end;
  uint64_t setupAt = endSetup_ ? *endSetup_ : end;
  std::pair<uint64_t, std::string*> inserts[] = {{prologAt, &prolog}, {setupAt, &setup}};
  if (inserts[1].first < inserts[0].first) std::swap(inserts[0], inserts[1]);
  uint64_t done = 0;
  for (auto& [at, text] : inserts) {
    if (!prologue_.CopyTo(out_, done, at - done)) break;
    out_.Write(*text);
    done = at;
  }
  if (!prologue_.CopyTo(out_, done, end - done)) {
    return FailIo("cannot read back the document's prolog: " + ErrnoText(prologue_.error()));
  }
  return true;
}

bool Rewriter::StartPage() {
  std::optional<std::string> label = PageLabel(LineText(pending_));
  if (!label) {
    return Fail("a %%Page comment has no page number: \"" + std::string(LineText(pending_).substr(0, 80)) + "\"");
  }
  ++pageIndex_;
  pageSelected_ = s_.pages.SelectsPage(pageIndex_);
  pageHeader_ = !placed();
  inPageSetup_ = false;
  pageSetupDone_ = false;
  if (!pageSelected_) {
    emit_ = false;
    return true;
  }
  if (numberUp() == 1 || slot_ == 0) {
    ++sheetIndex_;
    sheetSelected_ = s_.pages.SelectsSheet(sheetIndex_);
    if (sheetSelected_) {
      ++sidesPrinted_;
      sheets_.Begin(numberUp() == 1 ? *label : std::to_string(sheetIndex_));
      if (placed()) sheets_.Write(pageSetupSection_);
    }
  }
  emit_ = sheetSelected_;
  if (emit_) ++pagesPrinted_;
  if (placed()) Emit(std::to_string(slot_) + " orvexNupOpen\n");
  return true;
}

void Rewriter::InsertPageSetup(bool withComments) {
  pageHeader_ = false;
  pageSetupDone_ = true;
  Emit(withComments ? pageSetupSection_ : pageSetup_);
}

bool Rewriter::PageComment(const Piece& piece, Dsc kind) {
  if (depth_ == 0 && pageHeader_) {
    if (kind == Dsc::PageHeader || kind == Dsc::Continuation) {
      EmitInput(piece.bytes);
      return true;
    }
    pageHeader_ = false;
    if (kind != Dsc::BeginPageSetup) InsertPageSetup(true);
  }
  if (depth_ == 0 && kind == Dsc::BeginPageSetup) inPageSetup_ = true;
  if (depth_ == 0 && kind == Dsc::EndPageSetup && inPageSetup_) {
    inPageSetup_ = false;
    if (!placed() && !pageSetupDone_) InsertPageSetup(false);
  }
  EmitInput(piece.bytes);
  return true;
}

bool Rewriter::EndPage() {
  if (inPageSetup_) {
    return Fail("page " + std::to_string(pageIndex_) + " has %%BeginPageSetup without %%EndPageSetup");
  }
  if (pageHeader_) InsertPageSetup(true);
  if (!pageSelected_) return true;
  if (!placed()) {
    if (emit_) sheets_.End();
    return true;
  }
  Emit("orvexNupClose\n");
  if (++slot_ == numberUp()) {
    if (emit_) {
      Emit("orvexNupSheet\n");
      sheets_.End();
    }
    slot_ = 0;
  }
  return true;
}

bool Rewriter::FinishPages() {
  if (slot_ > 0) {
    if (sheetSelected_) {
      sheets_.Write("orvexNupSheet\n");
      sheets_.End();
    }
    slot_ = 0;
  }
  emit_ = false;
  if (!sheets_.spooled()) return true;
  int copies = s_.repeatCopies ? s_.copies : 1;
  std::string blank;
  if (s_.duplex) blank = placed() ? "orvexNupSheet\n" : "systemdict /showpage get exec\n";
  if (sheets_.error() || !sheets_.Replay(s_.pages.reverse, copies, blank)) {
    return FailIo("cannot keep the pages in a temporary file: " + ErrnoText(sheets_.error() ? sheets_.error() : EIO));
  }
  return true;
}

bool Rewriter::RunPages() {
  counted_ = true;
  if (s_.pages.reverse || (s_.repeatCopies && s_.copies > 1)) {
    if (!sheets_.Spool()) return FailIo("cannot create a temporary file for the pages: " + ErrnoText(errno));
  }
  if (!StartPage()) return false;
  for (;;) {
    Piece piece = reader_.Next();
    if (piece.kind == Piece::Kind::End) return EndWithoutTrailer();
    pageAtLineStart_ = piece.bytes.back() == '\n' || piece.bytes.back() == '\r';
    if (piece.kind == Piece::Kind::Data) {
      if (pageHeader_) InsertPageSetup(true);
      EmitInput(piece.bytes);
    } else {
      Dsc kind = Classify(piece.Text());
      if (!RejectCutComment(piece, kind)) return false;
      if (depth_ == 0 && !piece.cut && (kind == Dsc::Page || kind == Dsc::Trailer || kind == Dsc::Eof)) {
        pending_.assign(piece.bytes);
        if (!EndPage()) return false;
        if (kind != Dsc::Page) {
          return FinishPages() && RunTrailer(kind == Dsc::Trailer ? PrologueEnd::Trailer : PrologueEnd::Eof);
        }
        if (!StartPage()) return false;
        continue;
      }
      if (!PageComment(piece, kind)) return false;
      Track(piece, kind);
    }
    if (out_.error()) return false;
  }
}

bool Rewriter::EndWithoutTrailer() {
  if (reader_.error()) return FailIo("cannot read the document: " + ErrnoText(reader_.error()));
  // The page's last line may lack its end, which the next comment needs.
  if (!pageAtLineStart_) Emit("\n");
  if (!EndPage() || !FinishPages()) return false;
  out_.Write("%%Trailer\n%%Pages: " + std::to_string(sheets_.written()) + "\n%%EOF\n");
  return true;
}

bool Rewriter::RunTrailer(PrologueEnd how) {
  std::string pages = "%%Pages: " + std::to_string(sheets_.written()) + "\n";
  if (how == PrologueEnd::Eof) {
    out_.Write("%%Trailer\n" + pages);
    out_.Write(pending_);
    CopyRest();
    return true;
  }
  out_.Write(pending_);
  out_.Write(pages);
  bool dropping = false;
  for (;;) {
    Piece piece = reader_.Next();
    if (piece.kind == Piece::Kind::End) {
      return !reader_.error() || FailIo("cannot read the document: " + ErrnoText(reader_.error()));
    }
    if (piece.kind == Piece::Kind::Comment) {
      Dsc kind = Classify(piece.Text());
      if (!RejectCutComment(piece, kind)) return false;
      if (kind == Dsc::Continuation && dropping) continue;
      dropping = false;
      if (depth_ == 0 && !piece.cut) {
        if (kind == Dsc::Pages || (placed() && (kind == Dsc::BoundingBox || kind == Dsc::Orientation))) {
          dropping = true;
          continue;
        }
        if (kind == Dsc::Eof) {
          out_.Lend(piece.bytes);
          CopyRest();
          return true;
        }
      }
      Track(piece, kind);
    } else {
      dropping = false;
    }
    out_.Lend(piece.bytes);
    if (out_.error()) return false;
  }
}

RewriteOutcome Rewriter::Run() {
  std::string_view start = reader_.Peek(2);
  if (start.substr(0, 2) != "%!" || PeekLineLength() == 0) {
    CopyRest();
  } else {
    ReadHeader();
    if (LineText(header_.front()).substr(0, kAdobeHeader.size()) == kAdobeHeader) {
      RunAdobeDocument();
    } else {
      WriteHeader(false);
      WriteDocumentLevelCode();
      CopyRest();
    }
  }
  if (outcome_.status.ok() && reader_.error()) FailIo("cannot read the document: " + ErrnoText(reader_.error()));
  if (!out_.Flush() && outcome_.status.ok()) FailIo("cannot write the output: " + ErrnoText(out_.error()));
  if (counted_) {
    if (outcome_.status.ok()) {
      outcome_.counts = CountCopies(pagesPrinted_, sidesPrinted_, s_.copies, s_.duplex);
    } else {
      outcome_.counts = sheets_.spooled() ? PageCounts() : CountCopies(pagesPrinted_, sidesPrinted_, 1, s_.duplex);
    }
  }
  return std::move(outcome_);
}

void Rewriter::RunAdobeDocument() {
  if (!CheckBodyStart()) return;
  PrologueEnd end = ReadPrologue();
  // A failure while reading ahead leaves the output empty.
  if (!outcome_.status.ok() || reader_.error()) return;
  if (end == PrologueEnd::Page) {
    WriteHeader(true);
    if (WritePrologue()) RunPages();
    return;
  }
  WriteHeader(false);
  WriteDocumentLevelCode();
  if (!prologue_.CopyTo(out_, 0, prologue_.size())) {
    FailIo("cannot read back the document: " + ErrnoText(prologue_.error()));
    return;
  }
  out_.Write(pending_);
  CopyRest();
}

}  // namespace

std::string FeatureText(std::string_view keyword, std::string_view choice, std::string_view code) {
  std::string text = "[{\n%%BeginFeature: *";
  text += keyword;
  if (!choice.empty()) {
    text += ' ';
    text += choice;
  }
  text += '\n';
  text += code;
  if (!code.empty() && code.back() != '\n' && code.back() != '\r') text += '\n';
  text += "%%EndFeature\n} stopped cleartomark\n";
  return text;
}

RewriteOutcome RewriteDocument(const StageSettings& settings, int input, int output) {
  return Rewriter(settings, input, output).Run();
}

}  // namespace orvex::pstops
