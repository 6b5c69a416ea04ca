// The document converters' output as a printer sees it: rendered by
// ghostscript, its text read back (txtwrite) and its marks located on the
// sheet (a low-resolution raster), from real text, PNG and JPEG files made
// here; damaged and hostile files; and one document through the PostScript
// stage.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using test::ProgramOutput;
using test::ProgramResult;
using test::ReadFile;
using test::TempDir;

// US Letter with the imageable area of a typical laser printer.
const std::string kFrame = "frame=612 792 18 36 594 756";

struct Converted {
  int status = -1;
  std::string ps;
  std::string error;  // the converter's one line, with its line end
  long peakKb = 0;
};

class DocumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("gs --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs ghostscript (gs)";
  }

  // Runs the converter on `input`, from a file or, with `pipe`, from a
  // pipe (that reads once); `input` must then fit in the pipe's buffer.
  Converted Convert(const std::string& kind, const std::string& input, const std::vector<std::string>& options,
                    bool pipe = false) {
    std::vector<std::string> args{kind};
    args.insert(args.end(), options.begin(), options.end());
    int ends[2] = {-1, -1};
    if (pipe) {
      EXPECT_EQ(::pipe(ends), 0);
      EXPECT_EQ(write(ends[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
      close(ends[1]);
    }
    ProgramResult run = test::RunProgram({.program = ORVEX_CONVERT_DOCUMENT,
                                          .args = args,
                                          .input = pipe ? "" : input,
                                          .input_fd = ends[0],
                                          .out = ProgramOutput::File(dir_.Path("out.ps"))});
    if (pipe) close(ends[0]);
    Converted converted;
    converted.status = run.status;
    converted.ps = ReadFile(dir_.Path("out.ps"));
    const size_t peak = run.err.rfind("peak-kb ");
    EXPECT_NE(peak, std::string::npos) << run.err;
    if (peak == std::string::npos) return converted;
    converted.error = run.err.substr(0, peak);
    converted.peakKb = std::stol(run.err.substr(peak + 8));
    return converted;
  }

  ProgramResult Ghostscript(std::vector<std::string> args) {
    args.insert(args.begin(), {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sPAPERSIZE=letter", "-dFIXEDMEDIA"});
    return test::RunProgram({.program = "gs", .args = args, .input = ""});
  }

  // The text ghostscript finds on each page, in order; lines trimmed.
  std::vector<std::string> Pages(const std::string& ps) {
    const std::string pages = dir_.Path("pages");
    fs::remove_all(pages);
    fs::create_directory(pages);
    dir_.Write("text.ps", ps);
    ProgramResult gs = Ghostscript({"-sDEVICE=txtwrite", "-sOutputFile=" + pages + "/%03d.txt", dir_.Path("text.ps")});
    EXPECT_EQ(gs.status, 0) << gs.err << gs.out;
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(pages)) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    std::vector<std::string> texts;
    for (const std::string& file : files) {
      std::istringstream lines(ReadFile(file));
      std::string line, text;
      while (std::getline(lines, line)) {
        line.erase(0, line.find_first_not_of(' '));
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
        text += line + "\n";
      }
      texts.push_back(text);
    }
    return texts;
  }

  // A picture made by ghostscript's `device`: `width` x `height` pixels
  // painted red with a blue mark in its lower left corner.
  std::string Picture(const std::string& device, int width, int height, const std::string& paint = "") {
    const std::string path = dir_.Path(device + std::to_string(width) + "x" + std::to_string(height));
    const std::string w = std::to_string(width), h = std::to_string(height);
    const std::string code = paint.empty() ? "1 0 0 setrgbcolor 0 0 " + w + " " + h + " rectfill 0 0 1 setrgbcolor 0 0 " +
                                                 std::to_string(width / 5) + " " + std::to_string(height / 5) +
                                                 " rectfill showpage"
                                           : paint;
    ProgramResult gs = test::RunProgram({.program = "gs",
                                         .args = {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=" + device,
                                                  "-g" + w + "x" + h, "-r72", "-sOutputFile=" + path, "-c", code},
                                         .input = ""});
    EXPECT_EQ(gs.status, 0) << gs.err;
    return ReadFile(path);
  }

  // The PostScript stage's output for `ps`, for a printer with the stage
  // tests' PPD (US Letter).
  std::string Stage(const std::string& ps, const std::string& options) {
    dir_.Write("orvexprint.cfg", "<?xml version=\"1.0\"?>\n<orvex root=\"" + dir_.path() +
                                     "\" system=\"lprng\">\n<printer queue=\"lp\" ppd=\"" ORVEX_STAGE_TEST_PPD
                                     "\"/>\n</orvex>\n");
    ProgramResult stage = test::RunProgram({.program = ORVEX_PSTOPS,
                                            .args = {"lp", "user", "job", "1", options},
                                            .env = {{"ORVEX_CONFIG", dir_.Path("orvexprint.cfg")}},
                                            .input = ps,
                                            .out = ProgramOutput::File(dir_.Path("stage.ps"))});
    EXPECT_EQ(stage.status, 0) << stage.err;
    return ReadFile(dir_.Path("stage.ps"));
  }

  TempDir dir_;
};

// The number of "%%Page:" comments.
int PageCount(const std::string& ps) {
  int count = 0;
  for (size_t at = ps.find("\n%%Page: "); at != std::string::npos; at = ps.find("\n%%Page: ", at + 1)) ++count;
  return count;
}

// An interlaced RGB PNG (ghostscript writes none), red, written by libpng.
std::string InterlacedPng(int width, int height) {
  char* bytes = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&bytes, &size);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
  for (int x = 0; x < width; ++x) row[x * 3] = 255;
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < height; ++y) png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
  std::string png_file(bytes, size);
  std::free(bytes);
  return png_file;
}

// `png` with the chunk of `type` given new bytes at `offset` in its data,
// its CRC made to match them or not.
std::string PatchChunk(std::string png, const char* type, size_t offset, const std::string& bytes, bool crc) {
  const size_t at = png.find(type);
  const size_t length = static_cast<unsigned char>(png[at - 2]) << 8 | static_cast<unsigned char>(png[at - 1]);
  png.replace(at + 4 + offset, bytes.size(), bytes);
  if (crc) {
    uLong sum = crc32(0, reinterpret_cast<const Bytef*>(png.data() + at), static_cast<uInt>(4 + length));
    for (int i = 0; i < 4; ++i) png[at + 4 + length + i] = static_cast<char>(sum >> (24 - 8 * i));
  }
  return png;
}

// `jpeg` with an EXIF block saying `orientation` (big-endian TIFF) after
// its start marker.
std::string WithExifOrientation(const std::string& jpeg, int orientation) {
  std::string tiff("MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0", 19);
  tiff += static_cast<char>(orientation);
  tiff += std::string("\0\0\0\0\0\0", 6);
  const std::string payload = std::string("Exif\0\0", 6) + tiff;
  const size_t length = payload.size() + 2;
  return jpeg.substr(0, 2) + "\xff\xe1" + static_cast<char>(length >> 8) + static_cast<char>(length & 0xff) +
         payload + jpeg.substr(2);
}

size_t IdatLength(const std::string& png) {
  const size_t at = png.find("IDAT");
  return static_cast<unsigned char>(png[at - 2]) << 8 | static_cast<unsigned char>(png[at - 1]);
}

std::string BigEndian32(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

// ---- text ----

// Lines "L001 ..." to "L<count> ...", each `width` characters long.
std::string NumberedLines(int count, int width = 20) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    char label[16];
    std::snprintf(label, sizeof label, "L%03d", i);
    std::string line = label;
    while (static_cast<int>(line.size()) < width) line += static_cast<char>('a' + line.size() % 26);
    text += line + "\n";
  }
  return text;
}

std::vector<std::string> Lines(const std::string& page) {
  std::vector<std::string> lines;
  std::istringstream in(page);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

TEST_F(DocumentsTest, TextFillsLinesAndPagesAsCpiLpiAndMarginsSay) {
  struct Case {
    std::vector<std::string> options;
    size_t perLine;   // characters on a full line
    size_t perPage;   // lines on a full page
  } cases[] = {
      // 576 x 720 points: 80 characters of 7.2 points, 60 lines of 12.
      {{kFrame}, 80, 60},
      {{kFrame, "cpi=12", "lpi=8"}, 96, 80},
      // Margins from the sheet's edges replace the imageable area.
      {{kFrame, "page-left=72", "page-right=72", "page-top=72", "page-bottom=72"}, 65, 54},
      // The whole sheet when the printer can mark all of it.
      {{}, 85, 66},
      // A4, 559 x 770 points.
      {{"frame=595 842 18 36 577 806", "media=A4"}, 77, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.size() > 1 ? c.options[1] : "defaults");
    // One line longer than any page is wide, then enough lines for two pages.
    const std::string text = std::string(c.perLine + 10, 'x') + "\n" + NumberedLines(2 * static_cast<int>(c.perPage), 10);
    Converted out = Convert("text", text, c.options);
    ASSERT_EQ(out.status, 0) << out.error;
    std::vector<std::string> pages = Pages(out.ps);
    ASSERT_EQ(pages.size(), 3u);
    std::vector<std::string> first = Lines(pages[0]);
    ASSERT_EQ(first.size(), c.perPage);
    EXPECT_EQ(first[0], std::string(c.perLine, 'x'));  // wrapped at the line's width
    EXPECT_EQ(first[1], std::string(10, 'x'));
    EXPECT_EQ(first.back().substr(0, 4), "L" + std::string(c.perPage - 2 < 10 ? "00" : c.perPage - 2 < 100 ? "0" : "") +
                                              std::to_string(c.perPage - 2));
    EXPECT_EQ(out.ps.substr(out.ps.find("%%Trailer")), "%%Trailer\n%%Pages: 3\n%%EOF\n");
    if (c.options.size() > 1 && c.options[1] == "media=A4") {
      EXPECT_NE(out.ps.find("\n%%DocumentMedia: A4 595 842 0 () ()\n"), std::string::npos);
    }
  }
}

TEST_F(DocumentsTest, TextLayout) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> options;
    std::vector<std::string> pages;
  } cases[] = {
      {"cut instead of wrapped", std::string(100, 'y') + "\nnext\n", {kFrame, "wrap=false"},
       {std::string(80, 'y') + "\nnext\n"}},
      {"tabs every 8 characters", "a\tb\tc\n12345678\tx\n", {kFrame}, {"a       b       c\n12345678        x\n"}},
      // A form feed ends the page; two make a blank page; the last one
      // starts nothing.
      {"form feeds", "one\ftwo\f\fthree\f", {kFrame}, {"one\n", "two\n", "", "three\n"}},
      {"carriage return line ends", "one\r\ntwo\r\n", {kFrame}, {"one\ntwo\n"}},
      {"a lone carriage return prints over the line", "abcdef\rXY\n", {kFrame}, {"XYcdef\n"}},
      // 39 characters a column: line 61 heads the second; the rest of a
      // line too long goes on the next line of its column.
      {"two columns", NumberedLines(61, 8) + std::string(45, 'z') + "\n", {kFrame, "columns=2"},
       {"L001efgh L061efgh\n", "L002efgh " + std::string(39, 'z') + "\n", "L003efgh zzzzzz\n"}},
      {"UTF-8", "caf\xc3\xa9 \xe2\x80\x9cq\xe2\x80\x9d \xe2\x80\x94 \xe2\x82\xac \xe4\xb8\xad \xf0\x9f\x98\x80!\n",
       {kFrame}, {"caf\xc3\xa9 \xe2\x80\x9cq\xe2\x80\x9d \xe2\x80\x94 ? ? ?!\n"}},
      {"ASCII stays ASCII", "it's `x` a-b ~^\n", {kFrame}, {"it's `x` a-b ~^\n"}},
      // A byte that begins no UTF-8 sequence is read as Latin-1.
      {"Latin-1 inside UTF-8", "caf\xe9 na\xefve\n", {kFrame}, {"caf\xc3\xa9 na\xc3\xafve\n"}},
      {"Latin-1", "caf\xe9 \xc3\xa9\n", {kFrame, "latin1"}, {"caf\xc3\xa9 \xc3\x83\xc2\xa9\n"}},
      // An overlong '/', a surrogate and a value above U+10FFFF are no
      // characters: their bytes are Latin-1 (C1 control bytes left out; the
      // no-break space comes back from ghostscript as a space).
      {"malformed UTF-8", "<\xc0\xaf> <\xed\xa0\x80> <\xf4\x90\x80\x80>\n", {kFrame},
       {"<\xc3\x80\xc2\xaf> <\xc3\xad > <\xc3\xb4>\n"}},
      {"control characters left out", "a\x01\x1b" "b\x7f" "c\xc2\x85" "d\n", {kFrame}, {"abcd\n"}},
      {"empty text", "", {kFrame}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Converted out = Convert("text", c.text, c.options);
    ASSERT_EQ(out.status, 0) << out.error;
    std::vector<std::string> pages = Pages(out.ps);
    if (c.name == std::string("two columns")) {
      // ghostscript gives the gap between the columns as some blanks:
      // the first three rows, the gap as one.
      ASSERT_EQ(pages.size(), 1u);
      std::vector<std::string> rows = Lines(pages[0]);
      ASSERT_GE(rows.size(), 3u);
      pages.clear();
      for (int row = 0; row < 3; ++row) {
        std::istringstream words(rows[row]);
        std::string first, second;
        words >> first >> second;
        pages.push_back(first + " " + second + "\n");
      }
    }
    EXPECT_EQ(pages, c.pages);
  }
}

TEST_F(DocumentsTest, PrettyPrintHeadsEveryPage) {
  Converted out = Convert("text", NumberedLines(70, 10),
                          {kFrame, "prettyprint", "title=report \xe2\x80\x93 v2.txt", "date=2026-01-02 10:00"});
  ASSERT_EQ(out.status, 0) << out.error;
  std::vector<std::string> pages = Pages(out.ps);
  ASSERT_EQ(pages.size(), 2u);
  for (int page = 1; page <= 2; ++page) {
    std::vector<std::string> lines = Lines(pages[page - 1]);
    ASSERT_FALSE(lines.empty());
    std::istringstream header(lines[0]);
    std::vector<std::string> words;
    for (std::string word; header >> word;) words.push_back(word);
    EXPECT_EQ(words, (std::vector<std::string>{"2026-01-02", "10:00", "report", "\xe2\x80\x93", "v2.txt", "Page",
                                               std::to_string(page)}));
  }
  // The header and a blank line take two of the page's 60 lines.
  EXPECT_EQ(Lines(pages[0]).back().substr(0, 4), "L058");
  EXPECT_NE(out.ps.find("%%Title: report ? v2.txt\n"), std::string::npos);
}

TEST_F(DocumentsTest, RefusedTextOptionsAndMargins) {
  struct Case {
    std::vector<std::string> options;
    const char* error;
  } cases[] = {
      {{"cpi=0"}, "cpi=0: not between 1 and 100\n"},
      {{"lpi=six"}, "lpi=six: not a number\n"},
      {{"columns=1.5"}, "columns=1.5: not a whole number\n"},
      {{"wrap=maybe"}, "wrap=maybe: not true or false\n"},
      {{"page-left=-1"}, "page-left=-1: not between 0 and 14400\n"},
      {{"cpi=1\n2"}, "cpi=1\\0122: not a number\n"},
      {{"page-left=300", "page-right=310"},
       "the page margins, cpi, lpi and columns leave no room for a line of text on a 612 x 792 point page\n"},
  };
  for (const Case& c : cases) {
    Converted out = Convert("text", "text\n", c.options);
    EXPECT_EQ(out.status, 2);
    EXPECT_EQ(out.error, c.error);
    EXPECT_EQ(out.ps, "");
  }
}

// The reads of the text end inside UTF-8 sequences: each is put together
// again. A byte that begins no sequence, and one cut short at the end, is
// Latin-1.
TEST_F(DocumentsTest, TextSplitInsideCharactersBetweenReads) {
  std::string text = "a";
  for (int i = 0; i < 40000; ++i) text += "\xc3\xa9";
  text += "\n\xc3";
  Converted out = Convert("text", text, {kFrame});
  ASSERT_EQ(out.status, 0) << out.error;
  size_t letters = 0;
  for (size_t at = out.ps.find("\\351"); at != std::string::npos; at = out.ps.find("\\351", at + 1)) ++letters;
  EXPECT_EQ(letters, 40000u);
  EXPECT_EQ(out.ps.find("\\303"), out.ps.rfind("\\303"));  // the last byte alone
  EXPECT_NE(out.ps.find("(\\303)"), std::string::npos);
}

// ---- pictures ----

struct Box {
  double llx, lly, urx, ury;
};

std::ostream& operator<<(std::ostream& out, const Box& box) {
  return out << box.llx << " " << box.lly << " " << box.urx << " " << box.ury;
}

bool Near(const Box& a, const Box& b) {
  return std::abs(a.llx - b.llx) <= 3 && std::abs(a.lly - b.lly) <= 3 && std::abs(a.urx - b.urx) <= 3 &&
         std::abs(a.ury - b.ury) <= 3;
}

// Where a rendered page is marked, at 2 points to the pixel: the box of
// all marks and the corner of it that holds the blue ones.
struct Marks {
  Box box{1e9, 1e9, -1e9, -1e9};
  std::string blueCorner;
};

class PictureTest : public DocumentsTest {
 protected:
  Marks Render(const std::string& ps) {
    dir_.Write("picture.ps", ps);
    ProgramResult gs = Ghostscript({"-sDEVICE=ppmraw", "-r36", "-sOutputFile=" + dir_.Path("page.ppm"),
                                    dir_.Path("picture.ps")});
    EXPECT_EQ(gs.status, 0) << gs.err;
    const std::string ppm = ReadFile(dir_.Path("page.ppm"));
    std::istringstream header(ppm);
    std::string line;
    int width = 0, height = 0;
    std::getline(header, line);  // P6
    while (std::getline(header, line) && line.starts_with("#")) {
    }
    std::istringstream(line) >> width >> height;
    std::getline(header, line);  // 255
    const size_t data = static_cast<size_t>(header.tellg());
    EXPECT_EQ(ppm.size(), data + static_cast<size_t>(width) * height * 3);
    Marks marks;
    Box blue{1e9, 1e9, -1e9, -1e9};
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const auto* p = reinterpret_cast<const unsigned char*>(ppm.data() + data + (static_cast<size_t>(y) * width + x) * 3);
        if (p[0] > 200 && p[1] > 200 && p[2] > 200) continue;
        Box* boxes[] = {&marks.box, &blue};
        for (Box* box : boxes) {
          if (box == &blue && !(p[2] > 150 && p[0] < 100)) continue;
          box->llx = std::min(box->llx, x * 2.0);
          box->urx = std::max(box->urx, (x + 1) * 2.0);
          box->lly = std::min(box->lly, 792 - (y + 1) * 2.0);
          box->ury = std::max(box->ury, 792 - y * 2.0);
        }
      }
    }
    if (blue.urx > 0) {
      const double cx = (marks.box.llx + marks.box.urx) / 2, cy = (marks.box.lly + marks.box.ury) / 2;
      marks.blueCorner = std::string((blue.lly + blue.ury) / 2 < cy ? "bottom" : "top") + "-" +
                         ((blue.llx + blue.urx) / 2 < cx ? "left" : "right");
    }
    return marks;
  }
};

TEST_F(PictureTest, PicturesLandInTheImageableAreaAsTheOptionsSay) {
  const std::string wide = Picture("png16m", 300, 200), tall = Picture("png16m", 200, 300);
  const std::string wide_jpeg = Picture("jpeg", 300, 200);
  // A camera's JPEG: stored 200 x 300, to be seen turned a quarter
  // clockwise (EXIF orientation 6) or half (3).
  const std::string stored_tall = Picture("jpeg", 200, 300);
  const std::string quarter = WithExifOrientation(stored_tall, 6), half = WithExifOrientation(stored_tall, 3);
  struct Case {
    const char* name;
    const std::string& picture;
    std::vector<std::string> options;
    Box box;
    const char* blue;
  } cases[] = {
      // The area is 576 x 720 points at (18,36).
      {"wide, turned to fit", wide, {}, {66, 36, 546, 756}, "bottom-right"},
      {"tall, as it is", tall, {}, {66, 36, 546, 756}, "bottom-left"},
      {"JPEG, turned to fit", wide_jpeg, {}, {66, 36, 546, 756}, "bottom-right"},
      // Seen 300 x 200, its stored lower left corner at the top left.
      {"EXIF orientation 6, portrait asked", quarter, {"orientation-requested=3"}, {18, 204, 594, 588}, "top-left"},
      {"EXIF orientation 3", half, {}, {66, 36, 546, 756}, "top-right"},
      {"wide, portrait asked", wide, {"orientation-requested=3"}, {18, 204, 594, 588}, "bottom-left"},
      // Turned by the stage as asked, not here (see the stage's test).
      {"tall, landscape asked", tall, {"landscape"}, {66, 36, 546, 756}, "bottom-left"},
      {"wide, landscape asked", wide, {"orientation-requested=4"}, {18, 204, 594, 588}, "bottom-left"},
      {"half size", tall, {"scaling=50"}, {186, 216, 426, 576}, "bottom-left"},
      {"144 pixels to the inch", tall, {"ppi=144"}, {256, 321, 356, 471}, "bottom-left"},
      // Its own size: ghostscript records 72 pixels to the inch.
      {"own size", tall, {"fit-to-page=false"}, {206, 246, 406, 546}, "bottom-left"},
      {"top left", tall, {"scaling=50", "position=top-left"}, {18, 396, 258, 756}, "bottom-left"},
      // Larger than the area: cut at its edges, never beyond.
      {"twice the size", tall, {"scaling=200"}, {18, 36, 594, 756}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> options{kFrame};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const bool jpeg = &c.picture == &wide_jpeg || &c.picture == &quarter || &c.picture == &half;
    Converted out = Convert(jpeg ? "jpeg" : "png", c.picture, options);
    ASSERT_EQ(out.status, 0) << out.error;
    Marks marks = Render(out.ps);
    EXPECT_TRUE(Near(marks.box, c.box)) << marks.box;
    if (*c.blue) {
      EXPECT_EQ(marks.blueCorner, c.blue);
    }
    EXPECT_EQ(PageCount(out.ps), 1);
  }
}

// Every kind of PNG pixel libpng reads, and grey JPEG; the decoded ones
// also compressed for a level 3 printer.
TEST_F(PictureTest, EveryKindOfPixel) {
  struct Case {
    const char* kind;
    std::string picture;
    Box box;
  } cases[] = {
      {"png", Picture("png16m", 200, 300), {66, 36, 546, 756}},
      {"png", Picture("pnggray", 200, 300), {66, 36, 546, 756}},
      {"png", Picture("png256", 200, 300), {66, 36, 546, 756}},
      {"png", Picture("png48", 200, 300), {66, 36, 546, 756}},
      // Painted on its left half only: the rest is transparent, on white.
      {"png", Picture("pngalpha", 200, 300, "1 0 0 setrgbcolor 0 0 100 300 rectfill showpage"), {66, 36, 306, 756}},
      {"jpeg", Picture("jpeggray", 200, 300), {66, 36, 546, 756}},
      {"png", InterlacedPng(200, 300), {66, 36, 546, 756}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    Converted out = Convert(c.kind, c.picture, {kFrame});
    ASSERT_EQ(out.status, 0) << out.error;
    EXPECT_TRUE(Near(Render(out.ps).box, c.box)) << Render(out.ps).box;
    if (c.kind == std::string("jpeg")) continue;
    const size_t plain = out.ps.size();
    out = Convert(c.kind, c.picture, {kFrame, "level3"});
    ASSERT_EQ(out.status, 0) << out.error;
    EXPECT_NE(out.ps.find("/FlateDecode filter"), std::string::npos);
    EXPECT_NE(out.ps.find("%%LanguageLevel: 3\n"), std::string::npos);
    EXPECT_LT(out.ps.size(), plain / 10);  // pictures of two colours
    EXPECT_TRUE(Near(Render(out.ps).box, c.box)) << Render(out.ps).box;
  }
}

// Damaged and hostile files: status 2 and one line, with little memory.
// From a file, which the converter reads through first, nothing is written
// unless the damage lies inside the compressed data; from a pipe the page
// may have begun.
TEST_F(PictureTest, DamagedAndHostilePicturesAreRefusedInOneLine) {
  const std::string png = Picture("png16m", 200, 300), jpeg = Picture("jpeg", 200, 300);
  const size_t frame = jpeg.find("\xff\xc0");
  ASSERT_NE(frame, std::string::npos);
  std::string jpeg_bomb = jpeg;
  jpeg_bomb.replace(frame + 5, 4, "\xfd\xe8\xfd\xe8");  // 65000 x 65000
  std::string arithmetic = jpeg;
  arithmetic[frame + 1] = '\xc9';
  struct Case {
    const char* name;
    const char* kind;
    std::string input;
    std::string error;
    bool checked;  // refused from a file before anything is written
  } cases[] = {
      {"PNG, a chunk's check sum wrong", "png", PatchChunk(png, "IDAT", IdatLength(png), "\x55", false),
       "damaged PNG: IDAT: CRC error", true},
      // Damaged data fails in the decompression, before its CRC is seen.
      {"PNG, picture data damaged", "png", PatchChunk(png, "IDAT", 20, "\x55\x55\x55\x55", true),
       "damaged PNG: IDAT: ", false},
      {"PNG, the header chunk damaged", "png", PatchChunk(png, "IHDR", 7, "\x01", false),
       "damaged PNG: IHDR: CRC error", true},
      {"PNG cut short", "png", png.substr(0, png.size() / 2), "damaged PNG: the file ends inside the picture", true},
      {"PNG of 100,000 x 100,000 pixels", "png", PatchChunk(png, "IHDR", 0, BigEndian32(100000) + BigEndian32(100000), true),
       "PNG picture of 100000 x 100000 pixels is larger than the 134217728 pixels (at most 65535 a side) that are "
       "printed", true},
      {"PNG one row too wide", "png", PatchChunk(png, "IHDR", 0, BigEndian32(70000) + BigEndian32(1), true),
       "PNG picture of 70000 x 1 pixels is larger than the 134217728 pixels (at most 65535 a side) that are printed",
       true},
      {"JPEG cut short", "jpeg", jpeg.substr(0, jpeg.find("\xff\xda") + 40),
       "JPEG file ends before its end marker (a truncated file)", true},
      {"JPEG cut in its header", "jpeg", jpeg.substr(0, 30), "JPEG file ends inside its header", true},
      {"JPEG of 65000 x 65000 pixels", "jpeg", jpeg_bomb,
       "JPEG picture of 65000 x 65000 pixels is larger than the 134217728 pixels (at most 65535 a side) that are "
       "printed", true},
      {"JPEG with arithmetic coding", "jpeg", arithmetic,
       "JPEG uses lossless, hierarchical or arithmetic coding, which PostScript cannot decode", true},
      {"binary garbage as PNG", "png", std::string("\x00\x01\x02garbage\xff", 12), "not a PNG file: no PNG signature",
       true},
      {"binary garbage as JPEG", "jpeg", std::string("\x00\x01\x02garbage\xff", 12),
       "not a JPEG file: no start marker", true},
      {"empty PNG", "png", "", "not a PNG file: no PNG signature", true},
      {"empty JPEG", "jpeg", "", "not a JPEG file: no start marker", true},
  };
  for (const Case& c : cases) {
    for (bool pipe : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (pipe ? " from a pipe" : " from a file"));
      Converted out = Convert(c.kind, c.input, {kFrame}, pipe);
      EXPECT_EQ(out.status, 2);
      EXPECT_TRUE(out.error.starts_with(c.error)) << out.error;
      EXPECT_EQ(out.error.find('\n'), out.error.size() - 1) << out.error;
      if (c.checked && !pipe) {
        EXPECT_EQ(out.ps, "");
      }
      EXPECT_LT(out.peakKb, 100 * 1024);
    }
  }
}

TEST_F(PictureTest, RefusedPictureOptions) {
  struct Case {
    const char* option;
    const char* error;
  } cases[] = {
      {"scaling=0", "scaling=0: not between 1 and 800\n"},
      {"ppi=-3", "ppi=-3: not between 1 and 9600\n"},
      {"position=middle", "position=middle: not center, top, bottom, left, right or a corner (top-left...)\n"},
      {"orientation-requested=7", "orientation-requested=7: not between 3 and 6\n"},
      {"landscape=sometimes", "landscape=sometimes: not true or false\n"},
  };
  const std::string png = Picture("png16m", 20, 30);
  for (const Case& c : cases) {
    Converted out = Convert("png", png, {kFrame, c.option});
    EXPECT_EQ(out.status, 2);
    EXPECT_EQ(out.error, c.error);
  }
}

// The stage reads the converted documents' structure: page-ranges and
// number-up act on the text's pages, and a picture's data passes.
TEST_F(PictureTest, ConvertedDocumentsGoThroughThePostScriptStage) {
  Converted text = Convert("text", "one\ftwo\fthree\ffour\n", {kFrame});
  ASSERT_EQ(text.status, 0) << text.error;
  std::vector<std::string> pages = Pages(Stage(text.ps, "page-ranges=2-4 number-up=2"));
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_NE(pages[0].find("two"), std::string::npos);
  EXPECT_NE(pages[0].find("three"), std::string::npos);
  EXPECT_EQ(pages[1], "four\n");
  EXPECT_EQ(pages[0].find("one"), std::string::npos);

  for (const char* kind : {"png", "jpeg"}) {
    SCOPED_TRACE(kind);
    Converted picture = Convert(kind, Picture(kind == std::string("png") ? "png16m" : "jpeg", 200, 300), {kFrame});
    ASSERT_EQ(picture.status, 0) << picture.error;
    Marks marks = Render(Stage(picture.ps, ""));
    EXPECT_TRUE(Near(marks.box, {66, 36, 546, 756})) << marks.box;
    EXPECT_EQ(marks.blueCorner, "bottom-left");
  }

  // The stage turns and mirrors the pages of every document; with the same
  // job options the converter leaves that to it, so a picture is turned or
  // mirrored once.
  const std::string tall = Picture("png16m", 200, 300);
  const std::pair<const char*, const char*> once[] = {
      {"mirror", "bottom-right"},
      {"landscape", "bottom-right"},
      {"orientation-requested=5", "top-left"},
      {"orientation-requested=6", "top-right"},
  };
  for (const auto& [option, blue] : once) {
    SCOPED_TRACE(option);
    Converted picture = Convert("png", tall, {kFrame, option});
    ASSERT_EQ(picture.status, 0) << picture.error;
    EXPECT_EQ(Render(Stage(picture.ps, option)).blueCorner, blue);
  }
}

}  // namespace
}  // namespace orvex
