// The documents people send, through opp-filter and the real PostScript
// stage: PDF converted by pdftops, text and pictures by the package's own
// converters, printer languages passed on, what cannot print refused
// before anything goes out. Documents are made in the test
// with ghostscript; what the printer would print is rendered by ghostscript
// again, and its pages, page sizes and text compared.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/filter_harness.h"
#include "tests/support/program_run.h"

namespace orvex::test {
namespace {

using namespace std::string_literals;

// The two queues match the two printer elements that SetUp configures. The rendering and refusal
// tests print to laser, which has the example PPD; the pass-through test prints to plain, whose
// PPD is named missing.ppd.
constexpr char kPrintcap[] =
    "laser:lp=/dev/null:sd=/var/spool/lpd/laser:\n"
    "plain:lp=/dev/null:\n";

// How the job reaches the filter: lpd and LPRng give it a file, CUPS (through
// opp-cups) a pipe.
enum class Input { kFile, kPipe };

// A page size in whole points. The defaulted comparison lets a test compare a vector of pages at
// once, so one expectation covers both the number of sheets and the size of each.
struct Page {
  int width, height;
  bool operator==(const Page&) const = default;
};

// What ghostscript made of a job's PostScript.
struct Rendered {
  std::vector<Page> pages;
  // The text of all pages in one string: a search here shows that words were printed, not on which
  // sheet.
  std::string text;
};

// The shell's "command -v" exits with 0 only when it finds the program. The name goes into the
// command line as it stands, so it must be a plain program name.
bool Installed(const char* program) {
  ProgramRun run;
  run.program = "/bin/sh";
  run.args = {"-c", "command -v "s + program};
  return RunProgram(std::move(run)).status == 0;
}

// The helpers work on files with fixed names under root_, so a second call overwrites the first
// one's file; Pdf and Picture therefore return the bytes. Render leaves its PostScript in
// printed.ps, which MarkedBox reads afterwards.
class DocumentTest : public ::testing::Test {
 protected:
  // A skip returns from here at once and googletest then leaves out the test's body, so the checks
  // come before any configuration.
  void SetUp() override {
    if (!CanIsolatePrintcap()) GTEST_SKIP() << "needs root and unshare to hide the machine's /etc/printcap";
    for (const char* program : {"gs", "pdftops", "pdfinfo"}) {
      if (!Installed(program)) GTEST_SKIP() << program << " is not installed (packages ghostscript, poppler-utils)";
    }
    // A filter that refuses a job may exit before it has read the whole pipe. With the signal
    // ignored, a write to it fails with an error; otherwise it would end the whole test program.
    signal(SIGPIPE, SIG_IGN);
    root_.Configure("lprng",
                    "  <printer queue=\"laser\" ppd=\"" ORVEX_SOURCE_DIR "/examples/orvex-laser.ppd\"/>\n"
                    "  <printer queue=\"plain\" ppd=\"missing.ppd\"/>\n",
                    kPrintcap);
    root_.InstallRealPstops();
    root_.SetTimeLimit(60);
  }

  // Returns the program's standard output. A failure is recorded with EXPECT, since ASSERT cannot
  // be used in a function that returns a value; the caller goes on with whatever output there was.
  std::string MustRun(const std::string& program, std::vector<std::string> args) {
    ProgramRun run;
    run.program = program;
    run.args = std::move(args);
    run.limit = std::chrono::seconds(60);
    ProgramResult result = RunProgram(std::move(run));
    EXPECT_EQ(result.status, 0) << program << ": " << result.err;
    return result.out;
  }

  // A PDF of `pages` US Letter pages, each saying "Page n of the report";
  // `extra` are further arguments to ghostscript's pdfwrite.
  std::string Pdf(int pages, std::vector<std::string> extra = {}) {
    std::string source = "%!PS\n/Helvetica findfont 20 scalefont setfont\n";
    for (int n = 1; n <= pages; ++n) {
      source += "72 700 moveto (Page " + std::to_string(n) + " of the report) show showpage\n";
    }
    root_.Write("source.ps", source);
    std::vector<std::string> args = {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                     "-dDEVICEWIDTHPOINTS=612", "-dDEVICEHEIGHTPOINTS=792", "-dFIXEDMEDIA",
                                     "-sOutputFile=" + root_.Path("made.pdf")};
    // Ghostscript takes its arguments in order, so the further options must stand before the
    // source file. A password given after it would come too late for the pages.
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(root_.Path("source.ps"));
    MustRun("gs", args);
    return root_.Read("made.pdf");
  }

  // A picture made by ghostscript's `device` (png16m, jpeg): `width` x
  // `height` pixels, all red.
  std::string Picture(const std::string& device, int width, int height) {
    // At 72 dots per inch a pixel is one point, and filling the clip path paints the whole page
    // whatever its size.
    const std::string size = "-g" + std::to_string(width) + "x" + std::to_string(height);
    MustRun("gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=" + device, size, "-r72",
                   "-sOutputFile=" + root_.Path("picture"), "-c", "1 0 0 setrgbcolor clippath fill showpage"});
    return root_.Read("picture");
  }

  // The box that the last rendered job marks on its first page, in points.
  std::vector<int> MarkedBox() {
    // The bbox device reports on standard error, hence result.err. Only the start of that text is
    // parsed, which gives the first page's box.
    ProgramRun run;
    run.program = "gs";
    run.args = {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=bbox", root_.Path("printed.ps")};
    const ProgramResult result = RunProgram(std::move(run));
    // If no box is found the values stay -1, which is outside the tolerance of every expected
    // edge, so the comparison fails.
    std::vector<int> box(4, -1);
    std::sscanf(result.err.c_str(), "%%%%BoundingBox: %d %d %d %d", &box[0], &box[1], &box[2], &box[3]);
    return box;
  }

  FilterResult Print(Input input, const std::vector<std::string>& args, const std::string& job) {
    if (input == Input::kFile) return root_.Run(args, job);
    RunningFilter filter = root_.Start(args);
    filter.Feed(job);
    return filter.Finish();
  }

  // The PostScript between the PJL header and trailer, rendered.
  Rendered Render(const std::string& output) {
    // The first "%!" skips a PJL header, whose lines ghostscript could not run.
    const size_t begin = output.find("%!");
    EXPECT_NE(begin, std::string::npos) << "no PostScript in the output";
    if (begin == std::string::npos) return {};
    // The last escape sequence is the trailer only if it comes after the PostScript begins. When
    // the search finds just the header's own, there is no trailer and everything up to the end is
    // kept.
    size_t end = output.rfind("\x1b%-12345X");
    if (end == std::string::npos || end < begin) end = output.size();
    root_.Write("printed.ps", output.substr(begin, end - begin));
    Rendered rendered;
    rendered.text = MustRun("gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=txtwrite", "-sOutputFile=-",
                                   root_.Path("printed.ps")});
    // A second pass makes a PDF because pdfinfo reads page sizes from PDF, not from PostScript.
    MustRun("gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                   "-sOutputFile=" + root_.Path("printed.pdf"), root_.Path("printed.ps")});
    // With a page range pdfinfo prints a numbered size line for each page; without one it gives a
    // single "Page size" line, which the pattern below does not match.
    const std::string info = MustRun("pdfinfo", {"-f", "1", "-l", "9999", root_.Path("printed.pdf")});
    const std::regex size_line(R"(Page +\d+ size: +([\d.]+) x ([\d.]+) pts)");
    for (std::sregex_iterator it(info.begin(), info.end(), size_line), end_it; it != end_it; ++it) {
      // Adding 0.5 before the cut rounds to the nearest point: A4's 595.28 x 841.89 becomes 595 x
      // 842.
      rendered.pages.push_back({static_cast<int>(std::stod((*it)[1]) + 0.5), static_cast<int>(std::stod((*it)[2]) + 0.5)});
    }
    return rendered;
  }

  FilterRoot root_;
};

std::string InputName(Input input) { return input == Input::kFile ? "file" : "pipe"; }

// The PDF is made on US Letter, 612 x 792, so sheets of 595 x 842 show that the media option, not
// the document, decided the size.
TEST_F(DocumentTest, PdfPrintsItsTextOnTheMarkedMedia) {
  const std::string pdf = Pdf(3);
  for (Input input : {Input::kFile, Input::kPipe}) {
    FilterResult run = Print(input, {"-Plaser", "-Jreport.pdf", "-Zmedia=A4"}, pdf);
    ASSERT_EQ(run.status, 0) << InputName(input) << "\n" << run.err;
    EXPECT_TRUE(run.out.starts_with("\x1b%-12345X@PJL")) << InputName(input) << ": no PJL header";
    const Rendered rendered = Render(run.out);
    EXPECT_EQ(rendered.pages, std::vector<Page>(3, Page{595, 842})) << InputName(input);
    for (int n = 1; n <= 3; ++n) {
      EXPECT_NE(rendered.text.find("Page " + std::to_string(n) + " of the report"), std::string::npos)
          << InputName(input) << ": page " << n << " is missing from\n" << rendered.text;
    }
  }
}

TEST_F(DocumentTest, PageOptionsApplyToPdf) {
  const std::string pdf = Pdf(4);
  struct Case {
    const char* option;
    size_t sheets;
    std::vector<int> shown, hidden;
  } cases[] = {
      {"number-up=2", 2, {1, 2, 3, 4}, {}},
      {"page-ranges=2-3", 2, {2, 3}, {1, 4}},
      {"page-set=odd", 2, {1, 3}, {2, 4}},
  };
  for (const Case& c : cases) {
    FilterResult run = root_.Run({"-Plaser", "-Z"s + c.option}, pdf);
    ASSERT_EQ(run.status, 0) << c.option << "\n" << run.err;
    const Rendered rendered = Render(run.out);
    EXPECT_EQ(rendered.pages, std::vector<Page>(c.sheets, Page{612, 792})) << c.option;
    for (int n : c.shown) {
      // The space after the number ends it: "Page 1 " would not match a page 10.
      EXPECT_NE(rendered.text.find("Page " + std::to_string(n) + " "), std::string::npos) << c.option << ": page " << n;
    }
    for (int n : c.hidden) {
      EXPECT_EQ(rendered.text.find("Page " + std::to_string(n) + " "), std::string::npos) << c.option << ": page " << n;
    }
  }
}

// Text and pictures go through the package's own converters onto the
// marked media, inside the PPD's imageable area (A4: 12 12 583 830), and
// the page options act on the text's pages.
TEST_F(DocumentTest, TextAndPicturesPrintOnTheMarkedMedia) {
  for (Input input : {Input::kFile, Input::kPipe}) {
    FilterResult run = Print(input, {"-Plaser", "-Jnotes.txt", "-Zmedia=A4"}, "Dear reader,\n\tthe first page\fand the second\n");
    ASSERT_EQ(run.status, 0) << InputName(input) << "\n" << run.err;
    const Rendered rendered = Render(run.out);
    EXPECT_EQ(rendered.pages, std::vector<Page>(2, Page{595, 842})) << InputName(input);
    for (const char* words : {"Dear reader,", "the first page", "and the second"}) {
      EXPECT_NE(rendered.text.find(words), std::string::npos) << InputName(input) << ": " << words << "\n" << rendered.text;
    }
  }

  const std::string text = "one\ftwo\fthree\ffour\n";
  // The range must be applied before the pages are combined: two and three then share one sheet.
  // Combining first would give the sheets one-two and three-four.
  FilterResult ranged = root_.Run({"-Plaser", "-Zpage-ranges=2-3", "-Znumber-up=2"}, text);
  ASSERT_EQ(ranged.status, 0) << ranged.err;
  const Rendered sheets = Render(ranged.out);
  EXPECT_EQ(sheets.pages, std::vector<Page>(1, Page{612, 792}));
  for (const char* word : {"two", "three"}) EXPECT_NE(sheets.text.find(word), std::string::npos) << sheets.text;
  for (const char* word : {"one", "four"}) EXPECT_EQ(sheets.text.find(word), std::string::npos) << sheets.text;

  // 300 x 200 pixels, turned to fill the area's height: 545 x 818 points.
  const std::pair<const char*, std::string> pictures[] = {{"PNG", Picture("png16m", 300, 200)},
                                                          {"JPEG", Picture("jpeg", 300, 200)}};
  for (const auto& [what, picture] : pictures) {
    for (Input input : {Input::kFile, Input::kPipe}) {
      FilterResult run = Print(input, {"-Plaser", "-Zmedia=A4"}, picture);
      ASSERT_EQ(run.status, 0) << what << " from a " << InputName(input) << "\n" << run.err;
      // Render has to run before MarkedBox, which measures the printed.ps it writes.
      EXPECT_EQ(Render(run.out).pages, std::vector<Page>(1, Page{595, 842})) << what;
      const std::vector<int> box = MarkedBox();
      // The area is 571 x 818 points. Turned, the picture is 818 high and 818 * 200 / 300 = 545
      // wide; centred, it leaves about 13 points at each side, so it spans 25 to 570.
      const std::vector<int> expected = {25, 12, 570, 830};
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(box[i], expected[i], 2) << what << " from a " << InputName(input);
    }
  }
}

TEST_F(DocumentTest, DocumentThatCannotPrintIsRefusedWithOneLine) {
  const std::string whole = Pdf(3);
  const std::string encrypted = Pdf(1, {"-sOwnerPassword=owner", "-sUserPassword=secret"});
  std::string broken_png = Picture("png16m", 30, 20);
  const size_t idat = broken_png.find("IDAT");
  // A PNG chunk's length is the four bytes before its type. The lower two are enough for a picture
  // this small.
  const size_t idat_length = static_cast<unsigned char>(broken_png[idat - 2]) << 8 |
                             static_cast<unsigned char>(broken_png[idat - 1]);
  // The check sum follows the four type bytes and the data. An exclusive or with a nonzero value
  // always changes the byte.
  broken_png[idat + 4 + idat_length] ^= 0x55;  // its check sum
  const std::string jpeg = Picture("jpeg", 30, 20);
  // Cutting 30 bytes from the start-of-scan marker on leaves the headers whole but loses the end
  // marker.
  const std::string cut_jpeg = jpeg.substr(0, jpeg.find("\xff\xda") + 30);
  struct Case {
    const char* what;
    std::string job;
    // The beginning of the expected message: the search below accepts further detail after it.
    std::string reason;
  } cases[] = {
      {"truncated PDF", whole.substr(0, whole.size() / 2), "pdftops cannot convert the PDF document: Syntax Error"},
      {"encrypted PDF", encrypted, "pdftops cannot convert the PDF document: Command Line Error: Incorrect password"},
      {"an ELF program", "\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0"s + std::string(8000, '\0'),
       "the document is not PostScript, PDF, text, JPEG or PNG (it starts with bytes 7f 45 4c 46: an ELF program?)"},
      {"binary garbage", "\x01\x9c\xfe\x00\x13\x37"s + std::string(5000, '\x02'),
       "the document is not PostScript, PDF, text, JPEG or PNG (it starts with bytes 01 9c fe 00)"},
      {"empty job", "", "the document is empty"},
      {"PNG with a broken chunk", broken_png, "damaged PNG: IDAT: CRC error"},
      {"truncated JPEG", cut_jpeg, "JPEG file ends before its end marker (a truncated file)"},
  };
  for (const Case& c : cases) {
    for (Input input : {Input::kFile, Input::kPipe}) {
      const std::string where = c.what + " from a "s + InputName(input);
      FilterResult run = Print(input, {"-Plaser", "-Jdoc"}, c.job);
      EXPECT_EQ(run.status, 2) << where << "\n" << run.err;
      EXPECT_EQ(run.out, "") << where << ": sent to the printer";
      const size_t line = run.err.find("opp-filter: job refused: " + c.reason);
      EXPECT_NE(line, std::string::npos) << where << "\n" << run.err;
      // The second search starts at the end of the line found, so that line does not count itself.
      // If it was not found, npos makes this search fail too, and only the missing line is
      // reported.
      const size_t next = line == std::string::npos ? line : run.err.find('\n', line);
      EXPECT_EQ(run.err.find("job refused", next), std::string::npos) << where << ": more than one line\n" << run.err;
    }
  }
}

TEST_F(DocumentTest, PostScriptAndPrinterLanguagesPassUnchanged) {
  // For this test filters/pstops is a recorder instead of the real stage used by the others.
  root_.InstallRecorder("filters/pstops");
  // Longer than a Linux pipe's usual 64 KiB buffer, so from a pipe the job arrives in several
  // reads.
  std::string large = "%!PS-Adobe-3.0\n";
  while (large.size() < 300000) large += "(a line of a long document) show\n";
  const std::pair<const char*, std::string> cases[] = {
      {"PostScript after ^D", "\x04%!PS\n(one) show showpage\n"},
      {"PJL-wrapped PostScript", "\x1b%-12345X@PJL ENTER LANGUAGE = POSTSCRIPT\r\n%!PS\nshowpage\n\x1b%-12345X"},
      {"PCL", "\x1b" "E\x1b&l26A\x1b*p0x0Y text\x0c\x1b" "E"},
      {"PJL-wrapped PCL XL", "\x1b%-12345X@PJL ENTER LANGUAGE = PCLXL\r\n) HP-PCL XL;2;0\r\n\xc0\x00\xf8\x86"s},
      {"a long PostScript document", large},
  };
  for (const auto& [what, job] : cases) {
    for (Input input : {Input::kFile, Input::kPipe}) {
      FilterResult run = Print(input, {"-Pplain"}, job);
      EXPECT_EQ(run.status, 0) << what << " from a " << InputName(input) << "\n" << run.err;
      // Compared inside EXPECT_TRUE so that a failure prints the two sizes, not the binary jobs
      // themselves.
      EXPECT_TRUE(run.out == job) << what << " from a " << InputName(input) << ": " << run.out.size() << " of "
                                  << job.size() << " bytes";
    }
  }
}

}  // namespace
}  // namespace orvex::test
