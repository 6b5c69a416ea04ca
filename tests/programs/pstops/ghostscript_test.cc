// The built stage's output run through a real PostScript interpreter
// (ghostscript): the page device it ends with, the pages it prints and in
// which order and place, and real printers' PPD files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace orvex::pstops {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;

using test::ProgramOutput;
using test::ProgramResult;

// Runs `args` with standard input from `in` and standard output into `out`;
// standard error comes back.
ProgramResult Execute(const std::vector<std::string>& args, const std::string& in, const std::string& out,
                      const std::map<std::string, std::string>& env = {}) {
  return test::RunProgram({.program = args.front(),
                           .args = std::vector<std::string>(args.begin() + 1, args.end()),
                           .env = env,
                           .input = ReadFile(in),
                           .out = ProgramOutput::File(out)});
}

// Each page prints "PAGE n x0 y0 x1 y1": its number and where the corners
// (0,0) and (612,792) of its own coordinates land on the sheet, in points.
std::string NumberedDocument(int pages) {
  std::string doc =
      "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(pages) + "\n%%EndComments\n%%BeginProlog\n"
      "/pt { transform matrix defaultmatrix itransform exch ( ) print round cvi =only ( ) print round cvi =only } def\n"
      "/p { (PAGE ) print =only 0 0 pt 612 792 pt (\\n) print flush } def\n"
      "%%EndProlog\n";
  for (int i = 1; i <= pages; ++i) {
    std::string n = std::to_string(i);
    doc += "%%Page: " + n + " " + n + "\n" + n + " p\n/Helvetica findfont 30 scalefont setfont 72 72 moveto (" + n +
           ") show showpage\n";
  }
  return doc + "%%Trailer\n%%EOF\n";
}

// Prints "SHEET" for every sheet the device puts out.
constexpr char kCountSheets[] = "<< /EndPage { exch pop 2 ne dup { (SHEET\\n) print flush } if } >> setpagedevice";
constexpr char kReportDevice[] =
    "currentpagedevice dup /PageSize get { ( ) print round cvi =only } forall (\\n) print "
    "dup /Duplex get =only (\\n) print dup /Tumble get =only (\\n) print "
    "dup /HWResolution get { ( ) print round cvi =only } forall (\\n) print "
    "dup /MediaPosition get ==only (\\n) print /NumCopies get ==only (\\n) print";

class GhostscriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("gs --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs ghostscript (gs)";
  }

  // A configuration whose printer lp uses `ppd`.
  void UsePpd(const std::string& ppd) {
    dir_.Write("orvexprint.cfg", "<?xml version=\"1.0\"?>\n<orvex root=\"" + dir_.path() +
                                     "\" system=\"lprng\">\n<printer queue=\"lp\" ppd=\"" + ppd + "\"/>\n</orvex>\n");
  }

  // The stage's output for `document`, printed by ghostscript on a PCL XL
  // device (it knows duplex), with `after` run at the end. Returns what
  // ghostscript printed.
  std::string Print(const std::string& document, const std::string& options, const std::string& copies = "1",
                    const std::string& after = "", const char* before = kCountSheets) {
    dir_.Write("job.ps", document);
    ProgramResult stage = Execute({ORVEX_PSTOPS, "lp", "user", "job", copies, options}, dir_.Path("job.ps"),
                                  dir_.Path("stage.ps"), {{"ORVEX_CONFIG", dir_.Path("orvexprint.cfg")}});
    EXPECT_EQ(stage.status, 0) << stage.err;
    ProgramResult gs = Execute({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pxlmono",
                                "-sOutputFile=/dev/null", "-c", before, "-f", dir_.Path("stage.ps"), "-c", after},
                               "/dev/null", dir_.Path("gs.out"));
    EXPECT_EQ(gs.status, 0) << gs.err << ReadFile(dir_.Path("gs.out"));
    EXPECT_EQ(gs.err, "");
    return ReadFile(dir_.Path("gs.out"));
  }

  TempDir dir_;
};

// "1 2 | 3 |": the pages and sheets in the order ghostscript printed them.
std::string Sequence(const std::string& printed) {
  std::istringstream lines(printed);
  std::string line, sequence;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string word, number;
    words >> word;
    if (word == "PAGE" && words >> number) sequence += number + " ";
    if (word == "SHEET") sequence += "| ";
  }
  if (!sequence.empty()) sequence.pop_back();
  return sequence;
}

TEST_F(GhostscriptTest, PageDeviceHasTheRequestedSettings) {
  UsePpd(ORVEX_STAGE_TEST_PPD);
  struct Case {
    const char* options;
    const char* copies;
    const char* device;  // page size, Duplex, Tumble, resolution, media position, copies
  } cases[] = {
      {"", "1", " 612 792\nfalse\nfalse\n 600 600\n0\nnull\n"},
      {"media=A4 sides=two-sided-long-edge resolution=300dpi", "1", " 595 842\ntrue\nfalse\n 300 300\n0\nnull\n"},
      {"PageSize=A5 sides=two-sided-short-edge Resolution=1200dpi InputSlot=Tray2", "3",
       " 420 595\ntrue\ntrue\n 1200 1200\n2\n3\n"},
      {"media=Custom.200x300,Tray1", "1", " 200 300\nfalse\nfalse\n 600 600\n1\nnull\n"},
  };
  for (const Case& c : cases) {
    for (const std::string& document : {NumberedDocument(2), std::string("%!PS\nshowpage\n")}) {
      std::string printed = Print(document, c.options, c.copies, kReportDevice);
      EXPECT_EQ(printed.substr(printed.rfind("SHEET\n") + 6), c.device) << c.options << "\n" << document;
    }
  }
}

TEST_F(GhostscriptTest, PagesInTheRequestedOrder) {
  UsePpd(ORVEX_STAGE_TEST_PPD);
  struct Case {
    int pages;
    const char* options;
    const char* copies;
    const char* sequence;
  } cases[] = {
      {5, "", "1", "1 | 2 | 3 | 4 | 5 |"},
      {5, "page-ranges=2-4", "1", "2 | 3 | 4 |"},
      {5, "page-ranges='4- 1'", "1", "1 | 4 | 5 |"},
      {5, "page-set=even", "1", "2 | 4 |"},
      {5, "page-ranges=2- page-set=odd", "1", "2 | 4 |"},
      {5, "outputorder=reverse", "1", "5 | 4 | 3 | 2 | 1 |"},
      {5, "number-up=2", "1", "1 2 | 3 4 | 5 |"},
      {5, "number-up=4 outputorder=reverse", "1", "5 | 1 2 3 4 |"},
      {5, "number-up=2 page-set=even", "1", "3 4 |"},
      {3, "collate", "2", "1 | 2 | 3 | 1 | 2 | 3 |"},
      {3, "collate outputorder=reverse", "2", "3 | 2 | 1 | 3 | 2 | 1 |"},
      // A blank sheet keeps the second copy's first page on a front side.
      {3, "collate sides=two-sided-long-edge", "2", "1 | 2 | 3 | | 1 | 2 | 3 |"},
      // Uncollated copies are the printer's: each sheet once, NumCopies 2.
      {3, "", "2", "1 | 2 | 3 |"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sequence(Print(NumberedDocument(c.pages), c.options, c.copies)), c.sequence) << c.options;
  }
}

TEST_F(GhostscriptTest, NumberUpPlacesScaledPagesInTheirSlots) {
  UsePpd(ORVEX_STAGE_TEST_PPD);
  // On US Letter (612 x 792). Two up: each page turned a quarter to the
  // left and scaled by 396/612, page 1 on the lower half, which is the left
  // one once the sheet is turned to read it. Four up: half size, left to
  // right and top to bottom.
  EXPECT_EQ(Print(NumberedDocument(2), "number-up=2"),
            "PAGE 1 562 0 50 396\nPAGE 2 562 396 50 792\nSHEET\n");
  EXPECT_EQ(Print(NumberedDocument(4), "number-up=4"),
            "PAGE 1 0 396 306 792\nPAGE 2 306 396 612 792\nPAGE 3 0 0 306 396\nPAGE 4 306 0 612 396\nSHEET\n");
  // On A4 the scale is 595/842: the Letter page's far corner lands at
  // (35,433), inside the lower half.
  EXPECT_EQ(Print(NumberedDocument(1), "number-up=2 media=A4"), "PAGE 1 595 0 35 433\nSHEET\n");
}

// Real PostScript PPD files from Debian's printer packages, extracted by the
// test fixture (see CMakeLists.txt), with the job options of the issue's
// example and the files' own defaults for everything else.
TEST_F(GhostscriptTest, RealPrintersPpdsGiveOutputGhostscriptAccepts) {
  const char* dir = std::getenv("ORVEX_STAGE_PPD_DIR");
  std::vector<std::string> files;
  if (dir && fs::is_directory(dir)) {
    for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path().string());
  }
  if (files.empty()) GTEST_SKIP() << "no real PPD files: the printer packages are missing";
  std::sort(files.begin(), files.end());
  bool hp4250 = false;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    UsePpd(file);
    std::string printed = Print(NumberedDocument(3), "media=A4 sides=two-sided-long-edge", "2", kReportDevice);
    EXPECT_EQ(Sequence(printed), "1 | 2 | 3 |");
    std::string device = printed.substr(printed.rfind("SHEET\n") + 6);
    EXPECT_EQ(device.substr(0, 9), " 595 842\n");
    EXPECT_NE(ReadFile(dir_.Path("stage.ps")).find("%%BeginFeature: *PageSize A4\n"), std::string::npos);
    if (file.find("hp-laserjet_4250-ps") != std::string::npos) {
      hp4250 = true;
      EXPECT_EQ(device.substr(9, 11), "true\nfalse\n");
    }
  }
  EXPECT_TRUE(hp4250) << "the HP LaserJet 4250 PPD is part of the sample";
}

}  // namespace
}  // namespace orvex::pstops

namespace orvex::pstops {
namespace {

// Logs every sheet as "SHEET D N C M F": Duplex, NumCopies, whether the
// job asked the printer to collate (ghostscript keeps no Collate key, so a
// setpagedevice that sets it is watched), MediaPosition and ManualFeed.
// Every line stroked is logged as "LINE x0 y0 x1 y1 width" (the corners of
// its box on the sheet, the width in hundredths of a point), every text
// shown as "SHOW text x y".
constexpr char kLogSheets[] =
    "userdict /orvexLogCollate false put "
    "userdict /setpagedevice { dup /Collate known { dup /Collate get userdict exch /orvexLogCollate exch put } if "
    "systemdict /setpagedevice get exec } bind put "
    "userdict /orvexPt { transform matrix defaultmatrix itransform exch ( ) print round cvi =only ( ) print "
    "round cvi =only } bind put "
    "userdict /stroke { (LINE) print pathbbox 4 2 roll orvexPt orvexPt ( ) print currentlinewidth 0 dtransform "
    "matrix defaultmatrix idtransform dup mul exch dup mul add sqrt 100 mul round cvi =only (\n) print "
    "systemdict /stroke get exec } bind put "
    "userdict /show { (SHOW ) print dup print currentpoint orvexPt (\n) print systemdict /show get exec } bind put "
    "<< /EndPage { exch pop 2 ne dup { currentpagedevice (SHEET ) print dup /Duplex get =only ( ) print "
    "dup /NumCopies get ==only ( ) print userdict /orvexLogCollate get =only ( ) print "
    "dup /MediaPosition get ==only ( ) print /ManualFeed get =only (\n) print flush } if } >> setpagedevice";

// The sheets' settings after "SHEET", a run of alike sheets given once:
// "false null false 7 false;false null false 3 false".
std::string Devices(const std::string& printed) {
  std::istringstream lines(printed);
  std::string line, devices, last;
  while (std::getline(lines, line)) {
    if (line.rfind("SHEET ", 0) != 0 || line.substr(6) == last) continue;
    last = line.substr(6);
    devices += (devices.empty() ? "" : ";") + last;
  }
  return devices;
}

// The "PAGE", "LINE" and "SHOW" lines: where each page's corners landed
// and what was drawn around them.
std::string Placement(const std::string& printed) {
  std::istringstream lines(printed);
  std::string line, placement;
  while (std::getline(lines, line)) {
    for (const char* kind : {"PAGE ", "LINE ", "SHOW "}) {
      if (line.rfind(kind, 0) == 0) placement += line + "\n";
    }
  }
  return placement;
}

// Like NumberedDocument, with `header` among the header comments and the
// far corner of each page's PAGE line at (`width`, `height`) (a landscape
// page's is (792, 612)); it draws nothing.
std::string PlacedDocument(int pages, const std::string& header, int width, int height) {
  std::string doc =
      "%!PS-Adobe-3.0\n" + header + "%%Pages: " + std::to_string(pages) + "\n%%EndComments\n%%BeginProlog\n"
      "/pt { transform matrix defaultmatrix itransform exch ( ) print round cvi =only ( ) print round cvi =only } def\n"
      "/p { (PAGE ) print =only 0 0 pt " + std::to_string(width) + " " + std::to_string(height) +
      " pt (\\n) print flush } def\n%%EndProlog\n";
  for (int i = 1; i <= pages; ++i) {
    std::string n = std::to_string(i);
    doc += "%%Page: " + n + " " + n + "\n" + n + " p showpage\n";
  }
  return doc + "%%Trailer\n%%EOF\n";
}

// The stage against the pages, sheets, page device and placement that a
// correct printer must print, on real printers' PPD files from Debian's
// packages, each case's document made here. Page device: see kLogSheets.
TEST_F(GhostscriptTest, PrintsWhatTheOptionsAsk) {
  const char* dir = std::getenv("ORVEX_STAGE_PPD_DIR");
  const std::string hp4250 = std::string(dir ? dir : "") + "/ppd_hplip_HP_hp-laserjet_4250-ps.ppd";
  const std::string brother = std::string(dir ? dir : "") + "/ppd_foomatic-ppd_Brother-HL-4050CDN-Postscript.ppd";
  if (!dir || !fs::exists(hp4250)) GTEST_SKIP() << "no real PPD files: the printer packages are missing";
  ASSERT_TRUE(fs::exists(brother)) << "the Brother HL-4050CDN PPD is part of the sample";
  constexpr char kOneSided[] = "false null false 7 false";
  constexpr char kTwoSided[] = "true null false 7 false";
  constexpr char kBox[] = "%%BoundingBox: 100 100 200 300\n";
  struct Case {
    // "hp" (LaserJet 4250; "hp-box": a document with a small %%BoundingBox),
    // "brother" (HL-4050CDN), or null for the test PPD
    const char* ppd;
    int pages;
    const char* options;
    const char* copies;
    const char* sequence;
    const char* devices;
    const char* placement;  // null: not checked
  } cases[] = {
      // The 4250 with its default memory cannot collate (*UIConstraints
      // InstalledMemory Mem48_63 / Collate True): the stage repeats the pages.
      {"hp", 7, "collate", "2", "1 | 2 | 3 | 4 | 5 | 6 | 7 | 1 | 2 | 3 | 4 | 5 | 6 | 7 |", kOneSided, nullptr},
      {"hp", 3, "Collate=True", "2", "1 | 2 | 3 | 1 | 2 | 3 |", kOneSided, nullptr},
      // With enough memory the printer collates.
      {"hp", 3, "collate InstalledMemory=Mem96_127", "2", "1 | 2 | 3 |", "false 2 true 7 false", nullptr},
      {"hp", 3, "", "2", "1 | 2 | 3 |", "false 2 false 7 false", nullptr},
      // Reversed two-sided output with an odd number of sides starts with
      // the blank back of the last sheet.
      {"hp", 7, "outputorder=reverse sides=two-sided-long-edge", "1", "| 7 | 6 | 5 | 4 | 3 | 2 | 1 |", kTwoSided,
       nullptr},
      {"hp", 6, "outputorder=reverse sides=two-sided-long-edge", "1", "6 | 5 | 4 | 3 | 2 | 1 |", kTwoSided, nullptr},
      {"hp", 5, "number-up=2 outputorder=reverse sides=two-sided-long-edge", "1", "| 5 | 3 4 | 1 2 |", kTwoSided,
       nullptr},
      {"hp", 3, "collate outputorder=reverse sides=two-sided-long-edge", "2", "| 3 | 2 | 1 | | 3 | 2 | 1 |",
       kTwoSided, nullptr},
      {"hp", 3, "collate sides=two-sided-long-edge", "2", "1 | 2 | 3 | | 1 | 2 | 3 |", kTwoSided, nullptr},
      // The PPD's and IPP's spellings.
      {"hp", 3, "OutputOrder=Reverse", "1", "3 | 2 | 1 |", kOneSided, nullptr},
      {"hp", 3, "OutputOrder=Reverse outputorder=normal", "1", "1 | 2 | 3 |", kOneSided, nullptr},
      {"hp", 2, "multiple-document-handling=separate-documents-collated-copies", "2", "1 | 2 | 1 | 2 |", kOneSided,
       nullptr},
      {"hp", 2, "multiple-document-handling=separate-documents-uncollated-copies", "2", "1 | 2 |",
       "false 2 false 7 false", nullptr},
      {nullptr, 2, "multiple-document-handling=separate-documents-collated-copies", "2", "1 | 2 | 1 | 2 |",
       "false null false 0 false", nullptr},
      // Six up on a sheet turned on its side, three across and two down as
      // it is read (the sheet's left edge on top); nine and sixteen upright.
      {"hp", 6, "number-up=6", "1", "1 2 3 4 5 6 |", kOneSided,
       "PAGE 1 306 14 0 250\nPAGE 2 306 278 0 514\nPAGE 3 306 542 0 778\n"
       "PAGE 4 612 14 306 250\nPAGE 5 612 278 306 514\nPAGE 6 612 542 306 778\n"},
      {"hp", 10, "number-up=9", "1", "1 2 3 4 5 6 7 8 9 | 10 |", kOneSided,
       "PAGE 1 0 528 204 792\nPAGE 2 204 528 408 792\nPAGE 3 408 528 612 792\n"
       "PAGE 4 0 264 204 528\nPAGE 5 204 264 408 528\nPAGE 6 408 264 612 528\n"
       "PAGE 7 0 0 204 264\nPAGE 8 204 0 408 264\nPAGE 9 408 0 612 264\nPAGE 10 0 528 204 792\n"},
      {"hp", 17, "number-up=16 outputorder=reverse", "1",
       "17 | 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 |", kOneSided, nullptr},
      {"hp", 5, "number-up=16 number-up-layout=tblr", "1", "1 2 3 4 5 |", kOneSided,
       "PAGE 1 0 594 153 792\nPAGE 2 0 396 153 594\nPAGE 3 0 198 153 396\nPAGE 4 0 0 153 198\n"
       "PAGE 5 153 594 306 792\n"},
      {"hp", 4, "number-up=4 number-up-layout=rlbt", "1", "1 2 3 4 |", kOneSided,
       "PAGE 1 306 0 612 396\nPAGE 2 0 0 306 396\nPAGE 3 306 396 612 792\nPAGE 4 0 396 306 792\n"},
      {"hp", 2, "number-up=2 number-up-layout=btlr", "1", "1 2 |", kOneSided,
       "PAGE 1 562 0 50 396\nPAGE 2 562 396 50 792\n"},
      // page-ranges counts the document's pages, also with number-up.
      {"hp", 9, "number-up=4 page-ranges=3-7", "1", "3 4 5 6 | 7 |", kOneSided, nullptr},
      // A border around each page: 0.24 or 1 point, double 3 points inside.
      {"hp", 1, "page-border=double", "1", "1 |", kOneSided,
       "PAGE 1 0 0 612 792\nLINE 0 0 612 792 24\nLINE 3 3 609 789 24\n"},
      {"hp", 2, "page-border=single-thick number-up=2", "1", "1 2 |", kOneSided,
       "PAGE 1 562 0 50 396\nLINE 562 0 50 396 100\nPAGE 2 562 396 50 792\nLINE 562 396 50 792 100\n"},
      // Landscape pages (792 by 612) turned a quarter to the left, reverse
      // landscape to the right, reverse portrait upside down; two landscape
      // pages stand upright one above the other.
      {"hp", 1, "landscape", "1", "1 |", kOneSided, "PAGE 1 612 0 0 792\n"},
      {"hp", 1, "orientation-requested=4", "1", "1 |", kOneSided, "PAGE 1 612 0 0 792\n"},
      {"hp", 1, "orientation-requested=5", "1", "1 |", kOneSided, "PAGE 1 0 792 612 0\n"},
      {"hp", 1, "orientation-requested=6", "1", "1 |", kOneSided, "PAGE 1 612 792 0 0\n"},
      {"hp", 1, "orientation-requested=3 landscape", "1", "1 |", kOneSided, "PAGE 1 0 0 612 792\n"},
      {"hp", 2, "landscape number-up=2", "1", "1 2 |", kOneSided, "PAGE 1 50 396 562 792\nPAGE 2 50 0 562 396\n"},
      // fit-to-page: a full page shrinks into the 4250's printable area
      // (12 12.12 599.88 780 on Letter), a page that fits stays as it is.
      {"hp", 1, "fit-to-page", "1", "1 |", kOneSided, "PAGE 1 12 16 600 776\n"},
      // On A4 (12 12.12 583.08 829.68) the A4 page is scaled by 571/595;
      // the Letter corner drawn lands at (599,777).
      {"hp", 1, "fit-to-page media=A4", "1", "1 |", "false null false 7 false", "PAGE 1 12 17 599 777\n"},
      {"hp-box", 1, "fit-to-page", "1", "1 |", kOneSided, "PAGE 1 0 0 612 792\n"},
      {"hp", 1, "mirror", "1", "1 |", kOneSided, "PAGE 1 612 0 0 792\n"},
      // The label at the top and bottom of the printable area, centred.
      {"hp", 2, "page-label=Secret(x)", "1", "1 | 2 |", kOneSided,
       "PAGE 1 0 0 612 792\nSHOW Secret(x) 282 766\nSHOW Secret(x) 282 16\n"
       "PAGE 2 0 0 612 792\nSHOW Secret(x) 282 766\nSHOW Secret(x) 282 16\n"},
      // A letterhead first page from tray 1 (MediaPosition 3), the rest from
      // the job's source; every collated copy starts with one.
      {"hp", 3, "AP_FIRSTPAGE_InputSlot=Tray_1", "1", "1 | 2 | 3 |",
       "false null false 3 false;false null false 7 false", nullptr},
      {"hp", 2, "AP_FIRSTPAGE_InputSlot=Tray_1 InputSlot=Tray_2 collate", "2", "1 | 2 | 1 | 2 |",
       "false null false 3 false;false null false 0 false;false null false 3 false;false null false 0 false",
       nullptr},
      {nullptr, 2, "AP_FIRSTPAGE_ManualFeed=True", "1", "1 | 2 |",
       "false null false 0 true;false null false 0 false", nullptr},
      // The Brother HL-4050CDN: no Collate option, so collated copies are
      // repeated; its printable area on Letter is 18 36 594 756.
      {"brother", 3, "collate", "2", "1 | 2 | 3 | 1 | 2 | 3 |", "false null false 0 false", nullptr},
      {"brother", 3, "outputorder=reverse sides=two-sided-long-edge", "1", "| 3 | 2 | 1 |",
       "true null false 0 false", nullptr},
      {"brother", 5, "number-up=2 outputorder=reverse Duplex=DuplexNoTumble", "1", "| 5 | 3 4 | 1 2 |",
       "true null false 0 false", nullptr},
      {"brother", 1, "fit-to-page", "1", "1 |", "false null false 0 false", "PAGE 1 28 36 584 756\n"},
      {"brother", 1, "page-label=Draft number-up=2", "1", "1 |", "false null false 0 false",
       "PAGE 1 562 0 50 396\nSHOW Draft 293 742\nSHOW Draft 293 40\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ppd ? c.ppd : "test PPD") + ": " + c.options + ", copies " + c.copies);
    UsePpd(!c.ppd ? ORVEX_STAGE_TEST_PPD : std::string(c.ppd) == "brother" ? brother : hp4250);
    const std::string options = c.options;
    const bool landscape = options.find("orientation-requested=4") != std::string::npos ||
                           options.find("orientation-requested=5") != std::string::npos ||
                           (options.find("landscape") != std::string::npos &&
                            options.find("orientation-requested=") == std::string::npos);
    const std::string document = PlacedDocument(c.pages, c.ppd && std::string(c.ppd) == "hp-box" ? kBox : "",
                                                landscape ? 792 : 612, landscape ? 612 : 792);
    const std::string printed = Print(document, c.options, c.copies, "", kLogSheets);
    EXPECT_EQ(Sequence(printed), c.sequence);
    EXPECT_EQ(Devices(printed), c.devices);
    if (c.placement) {
      EXPECT_EQ(Placement(printed), c.placement);
    }
  }
}

}  // namespace
}  // namespace orvex::pstops
