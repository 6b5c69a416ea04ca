/*
 * Tests the output that goes in front of a PostScript job: the PJL header built from a PPD's JCL
 * texts, and the code of the marked choices. The tests read a small PPD from memory, mark its
 * defaults where choices matter, and compare the captured bytes. CollectFeatures picks and sorts
 * marked choices by section, and the header shows the same order in its JCL lines. PjlString is
 * tested both alone and through the job texts in the header.
 */
#include "ppd/emit.h"

#include <gtest/gtest.h>

#include <string>

#include "ppd/ppd.h"
#include "tests/ppd/fixture.h"

namespace orvex {
namespace {

// A std::string rather than a literal, so that kEsc + "..." joins the two texts; two literals
// can't be added.
const std::string kEsc = "\x1b";

// Runs `write` on a memory stream and returns what it wrote.
template <typename Write>
std::string Capture(Write write) {
  char* data = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&data, &size);
  write(stream);
  // The buffer and its size are reliable only after a flush or close, so the string is built after
  // this line. The buffer belongs to the caller, hence the free below.
  std::fclose(stream);
  std::string out(data, size);
  std::free(data);
  return out;
}

// Four JCL options whose file order differs from their OrderDependency: 20, 10, 30, 30. The two at
// 30 test the tie, and their codes depend on it: "@PJL A" has no line end and "=B" follows, so the
// right order gives the single line "@PJL A=B".
const char kJclPrinter[] =
    "*JCLBegin: \"<1B>%-12345X@PJL JOB<0A>@PJL SET RESOLUTION=600<0A>\"\n"
    "*JCLToPSInterpreter: \"@PJL ENTER LANGUAGE = POSTSCRIPT<0A>\"\n"
    "*JCLEnd: \"<1B>%-12345X@PJL EOJ<0A><1B>%-12345X\"\n"
    "*JCLOpenUI *JCLEcono/Economode: PickOne\n*OrderDependency: 20 JCLSetup *JCLEcono\n*DefaultJCLEcono: On\n"
    "*JCLEcono On: \"@PJL SET ECONOMODE=ON<0A>\"\n*JCLEcono Off: \"@PJL SET ECONOMODE=OFF<0A>\"\n"
    "*JCLCloseUI: *JCLEcono\n"
    "*JCLOpenUI *JCLDensity/Density: PickOne\n*OrderDependency: 10 JCLSetup *JCLDensity\n*DefaultJCLDensity: 3\n"
    "*JCLDensity 3: \"@PJL SET DENSITY=3<0A>\"\n*JCLCloseUI: *JCLDensity\n"
    "*JCLOpenUI *JCLA/A: PickOne\n*OrderDependency: 30 JCLSetup *JCLA\n*DefaultJCLA: X\n"
    "*JCLA X: \"@PJL A\"\n*JCLCloseUI: *JCLA\n"
    "*JCLOpenUI *JCLB/B: PickOne\n*OrderDependency: 30 JCLSetup *JCLB\n*DefaultJCLB: Y\n"
    "*JCLB Y: \"=B<0A>\"\n*JCLCloseUI: *JCLB\n";

TEST(WritePjlHeaderTest, SpecExampleWithFeaturesInOrder) {
  auto ppd = test::ReadPpdBody(kJclPrinter);
  ASSERT_NE(ppd, nullptr);
  MarkPpdDefaults(ppd.get());
  std::string out = Capture([&](FILE* f) { WritePjlHeader(ppd.get(), f, 42, "alice", "/home/alice/report.ps"); });
  // The bare "@PJL JOB" of the PPD gives way to a JOB line with the job's own texts, set after the
  // remaining lines of JCLBegin. The name loses its directory, so "/home/alice/report.ps" becomes
  // "report.ps". The choices then follow by order 10, 20, 30, 30, and the switch to PostScript
  // comes last.
  EXPECT_EQ(out, kEsc + "%-12345X@PJL SET RESOLUTION=600\n"
                        "@PJL JOB NAME = \"report.ps\" DISPLAY = \"42 alice report.ps\"\n"
                        "@PJL SET DENSITY=3\n@PJL SET ECONOMODE=ON\n@PJL A=B\n"
                        "@PJL ENTER LANGUAGE = POSTSCRIPT\n");
}

TEST(WritePjlHeaderTest, JobLinesOfTheFileDropped) {
  auto ppd = test::ReadPpdBody(
      "*JCLBegin: \"<1B>%-12345X@PJL JOB NAME=x<0A>@PJL JOB<0A>@PJL COMMENT c<0A>@PJL JOBNAME\"\n"
      "*JCLToPSInterpreter: \"PS\"\n");
  ASSERT_NE(ppd, nullptr);
  std::string out = Capture([&](FILE* f) { WritePjlHeader(ppd.get(), f, 0, "(none)", "(none)"); });
  // Of the four lines in JCLBegin only the COMMENT stays, and it moves up right behind the escape
  // sequence. "@PJL JOBNAME" goes too, although no blank follows JOB.
  EXPECT_EQ(out, kEsc + "%-12345X@PJL COMMENT c\n@PJL JOB NAME = \"(none)\" DISPLAY = \"0 (none) (none)\"\nPS");
}

TEST(WritePjlHeaderTest, OtherBeginsWrittenUnchanged) {
  auto ppd = test::ReadPpdBody("*JCLBegin: \"<1B>%-12345X<0A>@PJL JOB<0A>\"\n*JCLToPSInterpreter: \"PS\"\n");
  ASSERT_NE(ppd, nullptr);
  std::string out = Capture([&](FILE* f) { WritePjlHeader(ppd.get(), f, 1, "u", "n"); });
  // Here a line end, not "@PJL", follows the escape sequence. Such a text is passed through with
  // its own JOB line, and no line with the user and name is added.
  EXPECT_EQ(out, kEsc + "%-12345X\n@PJL JOB\nPS");
}

TEST(WritePjlHeaderTest, NothingWithoutBothPieces) {
  for (const char* body : {"*JCLBegin: \"x\"\n", "*JCLToPSInterpreter: \"x\"\n", ""}) {
    auto ppd = test::ReadPpdBody(body);
    ASSERT_NE(ppd, nullptr);
    // The inner check wants a return of 0, so a PPD without JCL is no error. The outer one wants
    // no bytes, as half a header would reach the printer as stray text.
    EXPECT_EQ(Capture([&](FILE* f) { EXPECT_EQ(WritePjlHeader(ppd.get(), f, 1, "u", "n"), 0); }), "") << body;
  }
  EXPECT_EQ(Capture([&](FILE* f) { WritePjlHeader(nullptr, f, 1, "u", "n"); }), "");
}

struct PjlCase {
  const char* name;
  std::string user;
  std::string jobName;
  // What must follow "@PJL JOB " on its line.
  std::string jobLine;
};

TEST(WritePjlHeaderTest, JobTextsCannotLeaveTheirStrings) {
  // A double quote would end the PJL string and a line break would end the command, letting the
  // rest of a job name act as PJL. Quotes therefore become apostrophes and control characters
  // become "?", while UTF-8 bytes stay. The limit of 80 holds for DISPLAY as a whole: "7 bob "
  // takes 6 bytes, so 74 of the 100 n's remain.
  const PjlCase cases[] = {
      {"quote in name", "bob", "my \"best\" file", "NAME = \"my 'best' file\" DISPLAY = \"7 bob my 'best' file\""},
      {"line break and PJL command in name", "bob", "x\"\n@PJL RESET\n",
       "NAME = \"x'?@PJL RESET?\" DISPLAY = \"7 bob x'?@PJL RESET?\""},
      {"escape in user", "e\x1b%-12345X", "doc", "NAME = \"doc\" DISPLAY = \"7 e?%-12345X doc\""},
      {"controls", "a\tb", "c\rd\x7f", "NAME = \"c?d?\" DISPLAY = \"7 a?b c?d?\""},
      {"UTF-8 kept", "j\xc3\xbcrgen", "\xc3\xa9t\xc3\xa9", "NAME = \"\xc3\xa9t\xc3\xa9\" DISPLAY = \"7 j\xc3\xbcrgen \xc3\xa9t\xc3\xa9\""},
      {"long name cut", "bob", std::string(100, 'n'),
       "NAME = \"" + std::string(80, 'n') + "\" DISPLAY = \"7 bob " + std::string(74, 'n') + "\""},
  };
  auto ppd = test::ReadPpdBody("*JCLBegin: \"<1B>%-12345X@PJL<0A>\"\n*JCLToPSInterpreter: \"PS\"\n");
  ASSERT_NE(ppd, nullptr);
  for (const PjlCase& c : cases) {
    std::string out = Capture([&](FILE* f) { WritePjlHeader(ppd.get(), f, 7, c.user.c_str(), c.jobName.c_str()); });
    EXPECT_EQ(out, kEsc + "%-12345X@PJL\n@PJL JOB " + c.jobLine + "\nPS") << c.name;
  }
}

TEST(PjlStringTest, CutsOnCharacterBoundaries) {
  std::string twoByte;
  for (int i = 0; i < 50; ++i) twoByte += "\xc3\xa9";
  // Fifty two-byte characters are 100 bytes, and 80 falls between two of them, so the full limit
  // is used.
  EXPECT_EQ(PjlString(twoByte.c_str(), 80).size(), 80u);
  // The leading "x" shifts the characters by one byte. After 39 of them 79 bytes are used, and the
  // next would be split at 80, so it is left out whole.
  EXPECT_EQ(PjlString(("x" + twoByte).c_str(), 80), "x" + twoByte.substr(0, 78));
  std::string threeByte;
  for (int i = 0; i < 40; ++i) threeByte += "\xe2\x82\xac";
  // With three bytes each, 26 characters make 78 bytes; a 27th would need 81.
  EXPECT_EQ(PjlString(threeByte.c_str(), 80), threeByte.substr(0, 78));
  EXPECT_EQ(PjlString(nullptr, 80), "");
  EXPECT_EQ(PjlString("short", 80), "short");
}

TEST(CollectFeaturesTest, OrderAndLimit) {
  auto ppd = test::ReadPpdBody(kJclPrinter);
  ASSERT_NE(ppd, nullptr);
  // Only marked choices are features, so there are none until the defaults are marked.
  EXPECT_TRUE(CollectFeatures(ppd.get(), PpdSection::JCLSetup).empty());
  MarkPpdDefaults(ppd.get());
  std::vector<PpdChoice*> features = CollectFeatures(ppd.get(), PpdSection::JCLSetup);
  ASSERT_EQ(features.size(), 4u);
  EXPECT_EQ(features[0]->name, "3");
  EXPECT_EQ(features[1]->name, "On");
  EXPECT_EQ(features[2]->name, "X");  // equal orders keep group and option order
  EXPECT_EQ(features[3]->name, "Y");
  // AnySetup is a section of its own here, not a wildcard: it doesn't match the JCLSetup options.
  EXPECT_TRUE(CollectFeatures(ppd.get(), PpdSection::AnySetup).empty());
  EXPECT_TRUE(CollectFeatures(nullptr, PpdSection::JCLSetup).empty());

  PpdFile big;
  // The option's section is left at its default, which counts as AnySetup; the query below relies
  // on that.
  PpdOption& option = big.groups.emplace_back().options.emplace_back();
  option.uiType = PpdUiType::PickMany;
  option.choices.resize(1200);
  for (PpdChoice& choice : option.choices) choice.marked = 1;
  // All 1200 choices are marked, more than the limit, so the list is cut to kPpdMaxFeatures.
  EXPECT_EQ(CollectFeatures(&big, PpdSection::AnySetup).size(), kPpdMaxFeatures);
}

TEST(CollectFeaturesTest, SeveralSectionsSortTogether) {
  // Model order is the sorted display text: A (AnySetup) before B (DocumentSetup).
  auto ppd = test::ReadPpdBody(
      "*OpenUI *B/B: PickOne\n*OrderDependency: 10 DocumentSetup *B\n*DefaultB: b\n*B b: \"b\"\n*CloseUI: *B\n"
      "*OpenUI *A/A: PickOne\n*OrderDependency: 10 AnySetup *A\n*DefaultA: a\n*A a: \"a\"\n*CloseUI: *A\n"
      "*OpenUI *C/C: PickOne\n*OrderDependency: 5 AnySetup *C\n*DefaultC: c\n*C c: \"c\"\n*CloseUI: *C\n"
      "*OpenUI *P/P: PickOne\n*OrderDependency: 1 PageSetup *P\n*DefaultP: p\n*P p: \"p\"\n*CloseUI: *P\n");
  ASSERT_NE(ppd, nullptr);
  MarkPpdDefaults(ppd.get());
  std::string names;
  // C comes first with order 5. A and B tie at 10 and keep model order, although they are in
  // different sections and DocumentSetup is asked for first. P has the lowest order but belongs to
  // PageSetup, so it is left out.
  for (const PpdChoice* choice : CollectFeatures(ppd.get(), {PpdSection::DocumentSetup, PpdSection::AnySetup}))
    names += choice->name;
  EXPECT_EQ(names, "cab");
}

TEST(EmitFeaturesTest, WriteFailure) {
  auto ppd = test::ReadPpdBody(kJclPrinter);
  ASSERT_NE(ppd, nullptr);
  MarkPpdDefaults(ppd.get());
  FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  // Writes to /dev/full fail for lack of space, but a buffered stream would notice only at fclose.
  // Without a buffer the error shows up inside EmitFeatures, which can then return -1.
  std::setvbuf(full, nullptr, _IONBF, 0);
  EXPECT_EQ(EmitFeatures(ppd.get(), full, PpdSection::JCLSetup), -1);
  std::fclose(full);
  // A section without features is a success that writes nothing.
  EXPECT_EQ(Capture([&](FILE* f) { EXPECT_EQ(EmitFeatures(ppd.get(), f, PpdSection::Prolog), 0); }), "");
}

}  // namespace
}  // namespace orvex
