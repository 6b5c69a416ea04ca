/*
 * Runs whole documents through the rewriter and compares the output, often byte for byte, along
 * with the errors, warnings and counts it reports. Rewrite takes settings and an input text, and
 * PageComments picks the label and number of each page out of the result. Tests about inserted
 * code use Printer(), and the helpers after it build the expected text from the same settings.
 * Tests about choosing and ordering pages start from default settings, so that no printer code
 * gets in the way.
 */
#include "programs/pstops/rewriter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/programs/pstops/stage_fixture.h"

namespace orvex::pstops {
namespace {

using test::DscDocument;
using test::PageComments;
using test::Rewrite;
using test::Rewritten;

// Builds the expected text with the same FeatureText that the rewriter's output is compared
// against. FeatureTextTest spells out its exact bytes, so a change in the wrapping shows up there.
std::string Code(const Feature& feature) { return FeatureText(feature.keyword, feature.choice, feature.code); }

// A printer with code in every section, asked for two copies.
StageSettings Printer() {
  StageSettings settings;
  settings.prologFeatures = {{"Halftone", "Fine", "/fine true def"}};
  // The first code has no line end and the second has one, so documents are checked with both
  // forms.
  settings.setupFeatures = {{"PageSize", "A4", "<</PageSize[595 842]>>setpagedevice"},
                            {"Duplex", "DuplexNoTumble", "<</Duplex true/Tumble false>>setpagedevice\n"}};
  settings.pageSetupFeatures = {{"InputSlot", "Upper", "<</MediaPosition 1>>setpagedevice"}};
  // repeatCopies stays false, so the two copies are left to the printer and NumCopies code is
  // expected.
  settings.copies = 2;
  return settings;
}

// The copies go out wrapped like any other feature. The 2 must match the copies set in Printer().
const std::string kCopies = FeatureText("NumCopies", "2", "<< /NumCopies 2 >> setpagedevice");

std::string PrologCode() { return Code(Printer().prologFeatures[0]); }
// The order matters: the features in list order, then the number of copies.
std::string SetupCode() { return Code(Printer().setupFeatures[0]) + Code(Printer().setupFeatures[1]) + kCopies; }
std::string PageSetupCode() { return Code(Printer().pageSetupFeatures[0]); }

TEST(FeatureTextTest, WrapsTheCodeSoThatAnUnknownFeatureIsIgnored) {
  // The open bracket leaves a mark on the stack and `stopped` catches any error the code raises.
  // cleartomark then removes whatever the code left behind, together with the result of `stopped`,
  // so a printer that doesn't know the feature goes on with the document.
  EXPECT_EQ(FeatureText("PageSize", "A4", "<</PageSize[595 842]>>setpagedevice"),
            "[{\n%%BeginFeature: *PageSize A4\n<</PageSize[595 842]>>setpagedevice\n%%EndFeature\n"
            "} stopped cleartomark\n");
  // A code that ends its own line gets no second line end.
  EXPECT_EQ(FeatureText("X", "Y", "a\nb\n"), "[{\n%%BeginFeature: *X Y\na\nb\n%%EndFeature\n} stopped cleartomark\n");
}

TEST(RewriterTest, DataThatIsNotPostScriptPassesByteForByte) {
  // 40 rounds of all 256 byte values make 10240 bytes. They start with a zero byte, so the input
  // doesn't look like PostScript.
  std::string all_bytes;
  for (int repeat = 0; repeat < 40; ++repeat) {
    for (int c = 0; c < 256; ++c) all_bytes.push_back(static_cast<char>(c));
  }
  const std::string cases[] = {
      all_bytes,
      "",
      "%",
      "\x1b%-12345X@PJL ENTER LANGUAGE = PCL\n\x1b" "E",
      "%PDF-1.4\n%%EOF\n",
      // A first line too long to be a header.
      "%!" + std::string(100 * 1024, 'x') + "\n%%Page: 1 1\n",
  };
  for (const std::string& input : cases) {
    // Printer() has code for every section and asks for two copies, so anything inserted by
    // mistake would show in the comparison.
    Rewritten run = Rewrite(Printer(), input);
    EXPECT_EQ(run.error(), "");
    // A plain comparison inside EXPECT_TRUE keeps a failure from printing the whole input; the
    // first 20 bytes are enough to tell the cases apart.
    EXPECT_TRUE(run.out == input) << input.substr(0, 20);
  }
}

TEST(RewriterTest, DscDocumentGetsTheCodeInItsSections) {
  // Page 1 has a page set-up section and page 2 has none, so both ways of placing the page code
  // are covered. The page count stands in the header and again in the trailer.
  const std::string document =
      "%!PS-Adobe-3.0\n%%Title: t\n%%Pages: 2\n%%EndComments\n"
      "%%BeginProlog\n/a 1 def\n%%EndProlog\n"
      "%%BeginSetup\n/b 2 def\n%%EndSetup\n"
      "%%Page: 1 1\n%%PageBoundingBox: 0 0 10 10\n%%BeginPageSetup\n/c 3 def\n%%EndPageSetup\npage1\n%%PageTrailer\n"
      "%%Page: 2 2\n%%PageOrientation: Portrait\npage2\n"
      "%%Trailer\n%%Pages: 2\n/done true def\n%%EOF\n";
  Rewritten run = Rewrite(Printer(), document);
  EXPECT_EQ(run.error(), "");
  // Code goes at the end of an existing section, where it runs after the document's own settings
  // and so has the last word. Page 2 gets a new section, placed after its page comments and before
  // its content. The header count becomes (atend), because the number of pages is known only at
  // the end, and the real count follows %%Trailer.
  EXPECT_EQ(run.out,
            "%!PS-Adobe-3.0\n%%Title: t\n%%Pages: (atend)\n%%EndComments\n"
            "%%BeginProlog\n/a 1 def\n" + PrologCode() + "%%EndProlog\n"
            "%%BeginSetup\n/b 2 def\n" + SetupCode() + "%%EndSetup\n"
            "%%Page: 1 1\n%%PageBoundingBox: 0 0 10 10\n%%BeginPageSetup\n/c 3 def\n" + PageSetupCode() +
            "%%EndPageSetup\npage1\n%%PageTrailer\n"
            "%%Page: 2 2\n%%PageOrientation: Portrait\n%%BeginPageSetup\n" + PageSetupCode() + "%%EndPageSetup\npage2\n"
            "%%Trailer\n%%Pages: 2\n/done true def\n%%EOF\n");
}

// Code still goes out before the first page when its section is absent or never closed. A missing
// set-up or page set-up gets a full section, while prolog code is put in bare. A section the
// document opened but didn't end isn't closed for it: the code simply goes before the next part
// begins. A missing trailer is made ahead of the document's %%EOF.
TEST(RewriterTest, MissingSectionsAreMade) {
  struct Case {
    const char* name;
    std::string input;
    std::string output;
  } cases[] = {
      {"no header end, prolog or set-up", "%!PS-Adobe-3.0\n%%Page: 1 1\npage1\n%%EOF\n",
       "%!PS-Adobe-3.0\n%%Pages: (atend)\n%%EndComments\n" + PrologCode() + "%%BeginSetup\n" + SetupCode() +
           "%%EndSetup\n%%Page: 1 1\n%%BeginPageSetup\n" + PageSetupCode() + "%%EndPageSetup\npage1\n"
           "%%Trailer\n%%Pages: 1\n%%EOF\n"},
      {"set-up without its end", "%!PS-Adobe-3.0\n%%EndComments\n%%EndProlog\n%%BeginSetup\n/s 1 def\n%%Page: 1 1\n%%EOF\n",
       "%!PS-Adobe-3.0\n%%Pages: (atend)\n%%EndComments\n" + PrologCode() + "%%EndProlog\n%%BeginSetup\n/s 1 def\n" +
           SetupCode() + "%%Page: 1 1\n%%BeginPageSetup\n" + PageSetupCode() + "%%EndPageSetup\n%%Trailer\n%%Pages: 1\n%%EOF\n"},
      {"prolog without its end", "%!PS-Adobe-3.0\n%%EndComments\n%%BeginProlog\n/p 1 def\n%%BeginSetup\n%%EndSetup\n"
       "%%Page: 1 1\n%%Trailer\n",
       "%!PS-Adobe-3.0\n%%Pages: (atend)\n%%EndComments\n%%BeginProlog\n/p 1 def\n" + PrologCode() + "%%BeginSetup\n" +
           SetupCode() + "%%EndSetup\n%%Page: 1 1\n%%BeginPageSetup\n" + PageSetupCode() + "%%EndPageSetup\n"
           "%%Trailer\n%%Pages: 1\n"},
  };
  for (const Case& c : cases) {
    Rewritten run = Rewrite(Printer(), c.input);
    EXPECT_EQ(run.error(), "") << c.name;
    EXPECT_EQ(run.out, c.output) << c.name;
  }
}

TEST(RewriterTest, OtherPostScriptGetsTheCodeAfterItsHeader) {
  // Without page comments there is no place to repeat the page set-up code, so it goes out once,
  // after the set-up features and before the copies.
  const std::string all = PrologCode() + Code(Printer().setupFeatures[0]) + Code(Printer().setupFeatures[1]) +
                          PageSetupCode() + kCopies;
  struct Case {
    const char* name;
    std::string input;
    std::string output;
  } cases[] = {
      {"plain PostScript", "%!PS\n%%Title: x\n/a 1 def\nshowpage\n", "%!PS\n%%Title: x\n" + all + "/a 1 def\nshowpage\n"},
      // Its header is kept as it is: nothing here is rewritten.
      {"a DSC header and no pages", "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n/a 1 def\nshowpage\n%%EOF\n",
       "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n" + all + "/a 1 def\nshowpage\n%%EOF\n"},
      {"no pages before the trailer", "%!PS-Adobe-3.0\n%%EndComments\nshowpage\n%%Trailer\n%%Page: 1 1\n",
       "%!PS-Adobe-3.0\n%%EndComments\n" + all + "showpage\n%%Trailer\n%%Page: 1 1\n"},
      {"only a header", "%!PS\n%%Title: x", "%!PS\n%%Title: x\n" + all},
  };
  for (const Case& c : cases) {
    Rewritten run = Rewrite(Printer(), c.input);
    EXPECT_EQ(run.error(), "") << c.name;
    EXPECT_EQ(run.out, c.output) << c.name;
    // Printer() asks for no page selection and no collating, so nothing is lost and there is
    // nothing to warn about.
    EXPECT_TRUE(run.report.warnings.empty()) << c.name;
  }

  // Asks for two things that need page comments: reverse order, and copies repeated by the stage.
  // Neither is possible here, so each adds its own warning.
  StageSettings asks_for_pages = Printer();
  asks_for_pages.pages.reverse = true;
  asks_for_pages.repeatCopies = true;
  Rewritten run = Rewrite(asks_for_pages, "%!PS\n/a 1 def\n");
  // `all` includes the NumCopies code even though repeatCopies is set. Without it the job would
  // print a single copy.
  EXPECT_EQ(run.out, "%!PS\n" + all + "/a 1 def\n") << "the printer makes the copies after all";
  EXPECT_EQ(run.report.warnings,
            (std::vector<std::string>{
                "the document has no %%Page comments, so page-ranges, page-set, outputorder and number-up "
                "cannot apply; it prints as it is",
                "the document has no %%Page comments, so its copies cannot be collated; the printer makes them "
                "uncollated"}));
}

TEST(RewriterTest, PagesSelectedOrderedAndCopied) {
  // Selection works in steps: ranges first, then page-set on what is left, then the order, then
  // the copies. With range 2-5 and even, the selected pages are 2, 3, 4 and 5; the second and
  // fourth of these are L3 and L5. Reverse comes after the choice of odd pages, so five pages give
  // L5, L3, L1.
  struct Case {
    const char* name;
    std::vector<PageRange> ranges;
    PageSet set = PageSet::All;
    bool reverse = false;
    int copies = 1;
    bool repeat = false;
    bool duplex = false;
    // The expected pages in output order. In a two-sided job with an odd number of sides,
    // "(blank)" fills the back of a copy's last sheet, so that the next copy starts on a front
    // side. The last copy needs no such page: three pages in two copies make seven entries, not
    // eight.
    std::vector<std::string> labels;
  } cases[] = {
      {"ranges", {{2, 3}, {5, 5}}, PageSet::All, false, 1, false, false, {"L2", "L3", "L5"}},
      {"open range", {{4, INT_MAX}}, PageSet::All, false, 1, false, false, {"L4", "L5"}},
      {"odd", {}, PageSet::Odd, false, 1, false, false, {"L1", "L3", "L5"}},
      {"even", {}, PageSet::Even, false, 1, false, false, {"L2", "L4"}},
      // page-set counts the selected pages.
      {"range then even", {{2, 5}}, PageSet::Even, false, 1, false, false, {"L3", "L5"}},
      {"reverse", {}, PageSet::All, true, 1, false, false, {"L5", "L4", "L3", "L2", "L1"}},
      {"reverse odd", {}, PageSet::Odd, true, 1, false, false, {"L5", "L3", "L1"}},
      {"device copies", {{1, 2}}, PageSet::All, false, 3, false, false, {"L1", "L2"}},
      {"collated", {{1, 3}}, PageSet::All, false, 2, true, false, {"L1", "L2", "L3", "L1", "L2", "L3"}},
      {"collated reverse", {{1, 2}}, PageSet::All, true, 2, true, false, {"L2", "L1", "L2", "L1"}},
      {"collated two-sided", {{1, 3}}, PageSet::All, false, 2, true, true,
       {"L1", "L2", "L3", "(blank)", "L1", "L2", "L3"}},
      {"collated two-sided even count", {{1, 2}}, PageSet::All, false, 2, true, true, {"L1", "L2", "L1", "L2"}},
      {"nothing selected", {{9, 9}}, PageSet::All, false, 1, false, false, {}},
  };
  for (const Case& c : cases) {
    StageSettings settings;
    settings.pages.ranges = c.ranges;
    settings.pages.set = c.set;
    settings.pages.reverse = c.reverse;
    settings.copies = c.copies;
    settings.repeatCopies = c.repeat;
    settings.duplex = c.duplex;
    Rewritten run = Rewrite(settings, DscDocument(5));
    EXPECT_EQ(run.error(), "") << c.name;
    std::vector<std::string> expected;
    // Labels stay with their pages but the numbers are given anew in output order: ranges 2-3 and
    // 5 give "L2 1", "L3 2", "L5 3".
    for (size_t i = 0; i < c.labels.size(); ++i) expected.push_back(c.labels[i] + " " + std::to_string(i + 1));
    EXPECT_EQ(PageComments(run.out), expected) << c.name;
    // The count in the trailer is of pages written, repeated copies and blank pages included. With
    // nothing selected it is 0.
    EXPECT_NE(run.out.find("%%Trailer\n%%Pages: " + std::to_string(c.labels.size()) + "\n%%EOF\n"), std::string::npos)
        << c.name;
    // NumCopies and repeated pages exclude each other. Both together would print the copies twice
    // over.
    EXPECT_EQ(run.out.find("/NumCopies") != std::string::npos, c.copies > 1 && !c.repeat) << c.name;
    // Each page's own content travels with it.
    for (const std::string& label : c.labels) {
      if (label == "(blank)") continue;
      std::string page = "%%Page: " + label + " ";
      size_t at = run.out.find(page);
      // The content of each test page starts with its number and a blank, so for "L2" the two
      // characters after the comment line must be "2 ". A repeated label is found at its first
      // place only, so this looks at the first copy.
      EXPECT_EQ(run.out.substr(run.out.find('\n', at) + 1, label.size()), label.substr(1) + " ") << c.name;
    }
  }
}

// The lines of `text` equal to `line`.
int CountLines(const std::string& text, const std::string& line) {
  int count = 0;
  // Searching on from at + 1 rather than past the match still finds neighbouring lines. A last
  // line without a line end isn't counted.
  for (size_t at = text.find(line + "\n"); at != std::string::npos; at = text.find(line + "\n", at + 1)) {
    // The match must also begin a line; otherwise "0 orvexNupOpen" would be found inside "10
    // orvexNupOpen".
    if (at == 0 || text[at - 1] == '\n') ++count;
  }
  return count;
}

// Each sheet takes numberUp pages in document order, and the last one may stay partly empty. Five
// pages make three sheets of two or two sheets of four.
TEST(RewriterTest, NumberUpPutsPagesInSlotsOfSheets) {
  struct Case {
    int numberUp;
    bool reverse;
    // Reverse order turns the sheets around, not the pages within them. For four up, sheet 2 with
    // only page 5 on it goes out first, which gives "2 1" and then "1 2": the label is the sheet's
    // place in the document and the number its place in the output.
    std::vector<std::string> sheets;
  } cases[] = {
      {2, false, {"1 1", "2 2", "3 3"}},
      {4, false, {"1 1", "2 2"}},
      {4, true, {"2 1", "1 2"}},
  };
  for (const Case& c : cases) {
    StageSettings settings = Printer();
    settings.pages.numberUp = c.numberUp;
    settings.pages.reverse = c.reverse;
    // Cuts the generated document off before its prolog and gives it a header with a bounding box,
    // a continuation line and an orientation, which are looked for again at the end of the loop.
    Rewritten run = Rewrite(settings, "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 5 5\n%%+ more\n%%Orientation: Portrait\n"
                                      "%%EndComments\n" + DscDocument(5).substr(DscDocument(5).find("%%BeginProlog")));
    EXPECT_EQ(run.error(), "") << c.numberUp;
    EXPECT_EQ(PageComments(run.out), c.sheets) << c.numberUp;
    EXPECT_NE(run.out.find("%%Pages: " + std::to_string(c.sheets.size()) + "\n"), std::string::npos);
    // Page set-up code goes once per sheet, before the sheet's pages.
    EXPECT_EQ(CountLines(run.out, "%%BeginPageSetup"), static_cast<int>(c.sheets.size()));
    EXPECT_EQ(CountLines(run.out, "orvexNupSheet"), static_cast<int>(c.sheets.size()));
    // Every page is closed once, whichever slot it was put in.
    EXPECT_EQ(CountLines(run.out, "orvexNupClose"), 5);
    for (int slot = 0; slot < c.numberUp; ++slot) {
      // Rounds (5 - slot) / numberUp up, the number of sheets that reach this slot. For four up,
      // slot 0 gives (5 + 3) / 4 = 2 and slot 1 gives (4 + 3) / 4 = 1; over all slots the sum is
      // the five pages.
      EXPECT_EQ(CountLines(run.out, std::to_string(slot) + " orvexNupOpen"), (5 - slot + c.numberUp - 1) / c.numberUp)
          << c.numberUp << " slot " << slot;
    }
    // The document's box and orientation no longer describe the sheets.
    EXPECT_EQ(run.out.find("%%BoundingBox"), std::string::npos);
    // The continuation line belongs to the bounding box and must go with it, or it would continue
    // whatever comment came before.
    EXPECT_EQ(run.out.find("%%+ more"), std::string::npos);
    EXPECT_EQ(run.out.find("%%Orientation"), std::string::npos);
  }
}

// Comments inside embedded documents and data sections are content. If one of them were taken for
// structure, page 1 would be split or the document would end early, and the page count and order
// would change.
TEST(RewriterTest, StructureInsidePagesIsRespected) {
  struct Case {
    // The binary section is given its length of 23 because it contains a zero byte, where a plain
    // literal would end. The hex section counts lines instead of bytes. The last two cases show
    // that long lines within a page pass unchanged, even a long %%Title comment.
    const char* name;
    std::string page;  // the body of page 1 of 2
  } cases[] = {
      {"an embedded document", "%%BeginDocument: e.eps\n%!PS-Adobe-3.0 EPSF-3.0\n%%Page: 1 1\n%%Trailer\n%%EOF\n"
                               "%%EndDocument\n"},
      {"binary data", "%%BeginBinary: 23\n" + std::string("\n%%Page: 9 9\n\0\1\2%%EOF\n\n", 23) + "%%EndBinary\n"},
      {"hex lines", "%%BeginData: 2 Hex Lines\n%%Page: 8 8\n%%Trailer\n%%EndData\n"},
      {"a megabyte on one line", std::string(1024 * 1024, 'a') + "\n"},
      {"a megabyte comment line", "%%Title: " + std::string(1024 * 1024, 'b') + "\n"},
  };
  for (const Case& c : cases) {
    std::string page1 = "%%Page: L1 1\n" + c.page;
    std::string page2 = "%%Page: L2 2\nshowpage\n";
    StageSettings settings;
    // Reverse order moves page 1 behind page 2, so its body has to be stored and brought back
    // whole.
    settings.pages.reverse = true;
    Rewritten run = Rewrite(settings, "%!PS-Adobe-3.0\n%%EndComments\n" + page1 + page2 + "%%Trailer\n%%EOF\n");
    EXPECT_EQ(run.error(), "") << c.name;
    // Default settings carry no code, yet an empty set-up section is still made. The pages get no
    // set-up section, and their numbers change while the labels stay.
    EXPECT_TRUE(run.out == "%!PS-Adobe-3.0\n%%Pages: (atend)\n%%EndComments\n%%BeginSetup\n%%EndSetup\n"
                           "%%Page: L2 1\nshowpage\n%%Page: L1 2\n" + c.page + "%%Trailer\n%%Pages: 2\n%%EOF\n")
        << c.name;
  }
}

// A lone carriage return and a carriage return with line feed both end a line.
TEST(RewriterTest, LineEndsOfEveryKind) {
  for (const char* end : {"\r", "\r\n"}) {
    std::string input = std::string("%!PS-Adobe-3.0") + end + "%%EndComments" + end + "%%Page: 1 1" + end +
                        "showpage" + end + "%%Page: 2 2" + end + "%%EOF" + end;
    StageSettings settings;
    // Choosing only the even page shows that both page comments were recognised: page 2 must come
    // out as "2 1".
    settings.pages.set = PageSet::Even;
    Rewritten run = Rewrite(settings, input);
    EXPECT_EQ(run.error(), "");
    EXPECT_EQ(PageComments(run.out), (std::vector<std::string>{"2 1"}));
  }
}

TEST(RewriterTest, LargePrologWaitsInATemporaryFile) {
  std::string prolog;
  // Adds short definitions until the prolog reaches 6 MiB, all of it before the place where the
  // printer's prolog code belongs.
  for (int i = 0; prolog.size() < 6 * 1024 * 1024; ++i) prolog += "/f" + std::to_string(i) + " { pop } def\n";
  Rewritten run = Rewrite(Printer(), "%!PS-Adobe-3.0\n%%EndComments\n%%BeginProlog\n" + prolog +
                                         "%%EndProlog\n%%Page: 1 1\nshowpage\n%%EOF\n");
  EXPECT_EQ(run.error(), "");
  // The prolog must come back complete and in order, with the printer's code directly after it.
  // EXPECT_TRUE keeps a failure from printing megabytes.
  EXPECT_TRUE(run.out == "%!PS-Adobe-3.0\n%%Pages: (atend)\n%%EndComments\n%%BeginProlog\n" + prolog + PrologCode() +
                         "%%EndProlog\n%%BeginSetup\n" + SetupCode() + "%%EndSetup\n%%Page: 1 1\n%%BeginPageSetup\n" +
                         PageSetupCode() + "%%EndPageSetup\nshowpage\n%%Trailer\n%%Pages: 1\n%%EOF\n");
}

TEST(RewriterTest, HundredThousandPagesInReverse) {
  StageSettings settings;
  settings.pages.reverse = true;
  Rewritten run = Rewrite(settings, DscDocument(100000));
  EXPECT_EQ(run.error(), "");
  std::vector<std::string> pages = PageComments(run.out);
  ASSERT_EQ(pages.size(), 100000u);
  EXPECT_EQ(pages.front(), "L100000 1");
  // In reverse, output place n holds page 100001 - n. Index 50000 is place 50001 and so page
  // 50000.
  EXPECT_EQ(pages[50000], "L50000 50001");
  EXPECT_EQ(pages.back(), "L1 100000");
  EXPECT_NE(run.out.find("%%Trailer\n%%Pages: 100000\n%%EOF\n"), std::string::npos);
}

// A document that can't be rewritten gives an error that quotes the comment or names the page at
// fault. An overlong comment is quoted only by its beginning, so the message stays short. The data
// in the binary case is given its length because it contains zero bytes.
TEST(RewriterTest, BadDocumentsStopWithAReasonAndNoTrailer) {
  const std::string header = "%!PS-Adobe-3.0\n%%EndComments\n";
  struct Case {
    const char* name;
    std::string input;
    std::string error;
  } cases[] = {
      {"page without number", header + "%%Page:\nshowpage\n%%EOF\n", "a %%Page comment has no page number: \"%%Page:\""},
      {"page with a label only", header + "%%Page: 1 1\n%%Page: (cover)\n%%EOF\n",
       "a %%Page comment has no page number: \"%%Page: (cover)\""},
      {"page with a word for number", header + "%%Page: 1 one\n%%EOF\n",
       "a %%Page comment has no page number: \"%%Page: 1 one\""},
      {"binary data after the header", header + std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + "\n%%Page: 1 1\n",
       "binary data follows the header comments of a DSC document (binary data belongs in %%BeginBinary or "
       "%%BeginData sections); the document cannot be rewritten"},
      {"a megabyte page comment", header + "%%Page: 1 " + std::string(1024 * 1024, '1') + "\n%%EOF\n",
       "a DSC comment line is longer than 65536 bytes: \"%%Page: 1 111111111111111111111111111111...\""},
      {"page set-up never ends", header + "%%Page: 1 1\n%%BeginPageSetup\n/x 1 def\n%%Page: 2 2\n%%EOF\n",
       "page 1 has %%BeginPageSetup without %%EndPageSetup"},
  };
  // Forward, pages may already have gone out when the error is found; in reverse they are still
  // waiting. The error must be the same either way.
  for (bool reverse : {false, true}) {
    for (const Case& c : cases) {
      StageSettings settings = Printer();
      settings.pages.reverse = reverse;
      Rewritten run = Rewrite(settings, c.input);
      EXPECT_EQ(run.error(), c.error) << c.name;
      // The stage's own trailer, with the page count, is never written.
      EXPECT_EQ(run.out.find("%%Trailer\n%%Pages: "), std::string::npos) << c.name;
      // Pages that wait for reverse order are never sent.
      if (reverse) {
        EXPECT_EQ(run.out.find("%%Page:"), std::string::npos) << c.name;
      }
    }
  }
}

// Many programs write no trailer: the end of the input ends the last page,
// and an embedded document or a data section still open, and the stage
// writes the trailer with the count itself. Each page is printed once.
TEST(RewriterTest, EndOfInputEndsTheLastPage) {
  // A header with no page count or set-up, so that each case differs only in how its pages end.
  const std::string header = "%!PS-Adobe-3.0\n%%EndComments\n";
  struct Case {
    const char* name;
    std::string input;
    // What the input's last page holds, as the output shows it.
    std::string last;
    // Page comments inside an unfinished section don't count: the binary case contains "%%Page: 2
    // 2" and still has one page.
    int pages;
  } cases[] = {
      {"no trailer", header + "%%Page: 1 1\nfoo\n%%Page: 2 2\nbar\n", "bar\n", 2},
      {"no line end at the end", header + "%%Page: 1 1\nfoo\n%%Page: 2 2\nbar", "bar\n", 2},
      {"a comment last, without line end", header + "%%Page: 1 1\nfoo\n%%PageTrailer", "%%PageTrailer\n", 1},
      {"embedded document never ends", header + "%%Page: 1 1\n%%BeginDocument: x\n%%Trailer\n%%EOF\n",
       "%%BeginDocument: x\n%%Trailer\n%%EOF\n", 1},
      {"data section longer than the document", header + "%%Page: 1 1\n%%BeginData: 1000\n%%EOF\n",
       "%%BeginData: 1000\n%%EOF\n", 1},
      {"binary section longer than the document",
       header + "%%Page: 1 1\n%%BeginBinary: 999999\n" + std::string("\0\x01%%Page: 2 2\r", 14),
       "%%BeginBinary: 999999\n" + std::string("\0\x01%%Page: 2 2\r", 14), 1},
  };
  for (bool reverse : {false, true}) {
    for (const Case& c : cases) {
      StageSettings settings = Printer();
      settings.pages.reverse = reverse;
      Rewritten run = Rewrite(settings, c.input);
      EXPECT_EQ(run.error(), "") << c.name;
      // The whole trailer is the stage's own. Where the input's last line has a %%EOF, it lies
      // inside a section that never ends and so is content, which is why the stage adds another.
      const std::string trailer = "%%Trailer\n%%Pages: " + std::to_string(c.pages) + "\n%%EOF\n";
      // Reversed, the last page goes out first.
      EXPECT_TRUE(run.out.ends_with((reverse ? "" : c.last) + trailer)) << c.name << ":\n" << run.out;
      // Reversed with two pages, the last page is followed by the comment of the other one. This
      // also shows that "bar" without a line end gets one; otherwise the next comment would not
      // begin a line.
      EXPECT_NE(run.out.find(c.last + (reverse && c.pages > 1 ? "%%Page: " : "")), std::string::npos)
          << c.name << ":\n" << run.out;
      // Guards against the last page being written twice, once at the end of its data and once at
      // the end of the input.
      EXPECT_EQ(PageComments(run.out).size(), static_cast<size_t>(c.pages)) << c.name;
    }
  }
  // So does a trailer whose embedded document never ends.
  Rewritten trailer = Rewrite(Printer(), header + "%%Page: 1 1\nx\n%%Trailer\n%%BeginDocument: y\n(z)");
  EXPECT_EQ(trailer.error(), "");
  // In the trailer, the text after the count is passed on as it stands: "(z)" gets no line end and
  // no %%EOF is added.
  EXPECT_TRUE(trailer.out.ends_with("x\n%%Trailer\n%%Pages: 1\n%%BeginDocument: y\n(z)")) << trailer.out;
}

TEST(RewriterTest, TemporaryFileLeavesNothingBehind) {
  test::TempDir tmp;
  const char* saved = std::getenv("TMPDIR");
  // The value is copied because setenv may invalidate the pointer from getenv. Later the pointer
  // only tells whether the variable was set.
  std::string saved_value = saved ? saved : "";
  StageSettings settings;
  // Reverse order makes the pages wait in a temporary file, which even three small pages need.
  settings.pages.reverse = true;

  setenv("TMPDIR", tmp.path().c_str(), 1);
  Rewritten run = Rewrite(settings, DscDocument(3));
  EXPECT_EQ(run.error(), "");
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));

  // An empty directory alone would not show that TMPDIR was used. Pointing it at a directory that
  // doesn't exist must make the same job fail, with the system's reason in the message.
  setenv("TMPDIR", tmp.Path("missing").c_str(), 1);
  Rewritten failed = Rewrite(settings, DscDocument(3));
  EXPECT_EQ(failed.error(), "cannot create a temporary file for the pages: No such file or directory");

  if (saved) {
    setenv("TMPDIR", saved_value.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

TEST(RewriterTest, WriteFailureIsReported) {
  test::InputFile in(DscDocument(2));
  // On Linux this device opens normally and fails each write as if the disk were full, so the
  // error appears only when output is written.
  int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  // Calls RewriteDocument directly, so that the test can choose the output descriptor.
  RewriteOutcome outcome = RewriteDocument(Printer(), in.fd(), full);
  close(full);
  // A full disk may have room again later, so the status is TryLater and not the Never used for
  // settings that can't work.
  EXPECT_EQ(outcome.status, Status::TryLater("cannot write the output: No space left on device"));
}

// What the stage tells the filter it printed: pages of one copy, and the
// sheets and sides after number-up, page selection, duplex and copies.
TEST(RewriterTest, CountsWhatWasPrinted) {
  const std::string three = DscDocument(3);
  struct Case {
    const char* name;
    std::string input;
    int copies;
    bool repeat;
    bool duplex;
    int numberUp;
    std::vector<PageRange> ranges;
    PageSet set;
    // Holds pages of one copy, copies, sheets and sides, in that order. Three pages two-sided take
    // 2 sheets per copy, so two copies make 4 sheets and 6 sides; the blank back isn't counted.
    // With two up, five pages fill three sheets; the odd ones hold pages 1, 2 and 5, hence 3 pages
    // on 2 sheets. No value at all means the pages could not be counted.
    std::optional<PageCounts> counts;
  } cases[] = {
      {"one copy", three, 1, false, false, 1, {}, PageSet::All, PageCounts{3, 1, 3, 3}},
      {"NumCopies", three, 2, false, false, 1, {}, PageSet::All, PageCounts{3, 2, 6, 6}},
      {"repeated copies", three, 2, true, false, 1, {}, PageSet::All, PageCounts{3, 2, 6, 6}},
      {"two-sided, odd sides", three, 2, true, true, 1, {}, PageSet::All, PageCounts{3, 2, 4, 6}},
      {"two up, two-sided", three, 2, false, true, 2, {}, PageSet::All, PageCounts{3, 2, 2, 4}},
      {"two up, one-sided", three, 2, true, false, 2, {}, PageSet::All, PageCounts{3, 2, 4, 4}},
      {"page ranges", three, 1, false, false, 1, {{2, 3}}, PageSet::All, PageCounts{2, 1, 2, 2}},
      {"odd sheets of two up", DscDocument(5), 1, false, false, 2, {}, PageSet::Odd, PageCounts{3, 1, 2, 2}},
      {"ranges beyond the document", three, 1, false, false, 1, {{7, 9}}, PageSet::All, PageCounts{0, 1, 0, 0}},
      {"PostScript without pages", "%!PS-Adobe-3.0\n%%EndComments\nshowpage\n", 2, false, false, 1, {},
       PageSet::All, std::nullopt},
      {"PostScript without a DSC header", "%!\nshowpage showpage\n", 1, false, false, 1, {}, PageSet::All,
       std::nullopt},
      {"a printer language", "\x1b%-12345X@PJL ENTER LANGUAGE = PCL\n\x1b" "E", 1, false, false, 1, {}, PageSet::All,
       std::nullopt},
      // The stage stops at page 3: the two before it went out, of one copy.
      {"failed on its third page", "%!PS-Adobe-3.0\n%%EndComments\n%%Page: 1 1\n%%Page: 2 2\n%%Page: 3 x\n", 2,
       false, false, 1, {}, PageSet::All, PageCounts{2, 1, 2, 2}},
      // Repeated copies wait in a temporary file: none went out.
      {"failed with copies waiting", "%!PS-Adobe-3.0\n%%EndComments\n%%Page: 1 1\n%%Page: 2 x\n", 2, true, false,
       1, {}, PageSet::All, PageCounts{0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    StageSettings settings;
    settings.copies = c.copies;
    settings.repeatCopies = c.repeat;
    settings.duplex = c.duplex;
    settings.pages.numberUp = c.numberUp;
    settings.pages.ranges = c.ranges;
    settings.pages.set = c.set;
    Rewritten run = Rewrite(settings, c.input);
    // The comparison tells a missing count from a count of zero: a document without page comments
    // gives the first, ranges beyond its end the second. After an error, only what really went out
    // counts, and as one copy even when two were asked for.
    EXPECT_EQ(run.report.counts, c.counts) << c.name;
  }
}

}  // namespace
}  // namespace orvex::pstops
