/*
 * Checks how PPD text becomes a model: which input is refused, which values are filled in or cut,
 * and how groups, options and choices end up sorted. Most cases pass a short body to a fixture
 * helper and look at the returned model, where null means the text was refused. Positions in the
 * expected lists are those after sorting, not those in the text. A parameterised test also times
 * bodies of growing size to keep reading linear, and the last test goes through a real file.
 */
#include "ppd/reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ppd/ppd.h"
#include "tests/ppd/fixture.h"

namespace orvex {
namespace {

using test::ReadPpdBody;
using test::ReadPpdText;

// Returns display texts rather than names, since the groups are sorted by text.
std::vector<std::string> GroupTexts(const PpdFile& ppd) {
  std::vector<std::string> texts;
  for (const PpdGroup& group : ppd.groups) texts.push_back(group.text);
  return texts;
}

// Returns names in stored order, so a comparison checks the sorting as well as the content.
std::vector<std::string> ChoiceNames(const PpdOption& option) {
  std::vector<std::string> names;
  for (const PpdChoice& choice : option.choices) names.push_back(choice.name);
  return names;
}

TEST(ReadPpdTest, HeaderLine) {
  // Comments and blank lines may come before the header, but another keyword may not, as the
  // *FormatVersion case shows.
  EXPECT_NE(ReadPpdText("*% leading comment\n\n*PPD-Adobe: \"4.3\"\n"), nullptr);
  EXPECT_EQ(ReadPpdText("*PPD-Adobe: \"3.0\"\n"), nullptr);
  EXPECT_EQ(ReadPpdText("*FormatVersion: \"4.3\"\n*PPD-Adobe: \"4.3\"\n"), nullptr);
  EXPECT_EQ(ReadPpdText("*PPD-Adobe\n"), nullptr);
  EXPECT_EQ(ReadPpdText(""), nullptr);
  EXPECT_EQ(ReadPpd(nullptr), nullptr);
  EXPECT_EQ(LoadPpd(nullptr), nullptr);
  EXPECT_EQ(LoadPpd("/nonexistent/file.ppd"), nullptr);
}

TEST(ReadPpdTest, InitialValuesAndHeaderFacts) {
  // An empty body leaves the header alone, so these are the values a model has before any keyword
  // sets them.
  auto empty = ReadPpdBody("");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->languageLevel, 1);
  EXPECT_EQ(empty->colorSpace, PpdColorSpace::Gray);
  EXPECT_EQ(empty->landscape, 90);
  EXPECT_FALSE(empty->nickName);

  auto ppd = ReadPpdBody(
      "*LanguageLevel: \"3\"\n*FileVersion: \"1.25\"\n*Manufacturer: \"ACME\"\n*NickName: \"ACME Laser\"\n"
      "*ModelName: \"Laser\"\n*ShortNickName: \"L\"\n*Product: \"(Laser)\"\n*ColorDevice: True\n"
      "*DefaultColorSpace: CMYK\n*LandscapeOrientation: Minus90\n*Throughput: \"12\"\n"
      "*cupsModelNumber: 5\n*cupsManualCopies: True\n*cupsFlipDuplex: False\n*orvexPriority: 7\n"
      "*orvexIdentify: \"MFG:ACME;\"\n*orvexLanguage: PCL\n*orvexURL: \"http://x\"\n"
      "*JCLBegin: \"<1B>%-12345X@PJL JOB<0A>\"\n*JCLToPSInterpreter: \"@PJL ENTER LANGUAGE = POSTSCRIPT<0A>\"\n"
      "*JCLEnd: \"<1B>%-12345X\"\n*MaxMediaWidth: \"1000\"\n*MaxMediaHeight: \"2000\"\n"
      "*ParamCustomPageSize Width: 1 points 10 500\n*ParamCustomPageSize Height: 2 points 20 600\n"
      "*HWMargins: 18 36 18 36\n*cupsFilter: \"application/vnd.cups-postscript 0 foo\"\n"
      "*JobPatchFile 1: \"a\"\n*JobPatchFile 2: \"b\"\n"
      "*cupsColorProfile 360dpi/Plain: \"1.0 2.0 1 0 0 0 1 0 0 0 1\"\n");
  ASSERT_NE(ppd, nullptr);
  EXPECT_EQ(ppd->languageLevel, 3);
  EXPECT_FLOAT_EQ(ppd->fileVersion, 1.25f);
  EXPECT_EQ(ppd->manufacturer, "ACME");
  EXPECT_EQ(ppd->nickName, "ACME Laser");
  EXPECT_EQ(ppd->product, "(Laser)");
  EXPECT_EQ(ppd->colorDevice, 1);
  EXPECT_EQ(ppd->colorSpace, PpdColorSpace::CMYK);
  // The keyword Minus90 turns the initial 90 into -90.
  EXPECT_EQ(ppd->landscape, -90);
  EXPECT_EQ(ppd->throughput, 12);
  EXPECT_EQ(ppd->modelNumber, 5);
  EXPECT_EQ(ppd->manualCopies, 1);
  EXPECT_EQ(ppd->flipDuplex, 0);
  EXPECT_EQ(ppd->priority, 7);
  EXPECT_EQ(ppd->identify, "MFG:ACME;");
  EXPECT_EQ(ppd->language, "PCL");
  EXPECT_EQ(ppd->infoUrl, "http://x");
  // Hex in angle brackets becomes bytes: <1B> is the escape character and <0A> a newline.
  EXPECT_EQ(ppd->jclBegin, "\x1b%-12345X@PJL JOB\n");
  EXPECT_EQ(ppd->jclToPs, "@PJL ENTER LANGUAGE = POSTSCRIPT\n");
  EXPECT_EQ(ppd->jclEnd, "\x1b%-12345X");
  // Index 0 is the width and index 1 the height. In "1 points 10 500" the last two numbers are the
  // minimum and the maximum.
  EXPECT_FLOAT_EQ(ppd->customMin[0], 10);
  EXPECT_FLOAT_EQ(ppd->customMax[0], 500);
  EXPECT_FLOAT_EQ(ppd->customMin[1], 20);
  EXPECT_FLOAT_EQ(ppd->customMax[1], 600);
  EXPECT_FLOAT_EQ(ppd->customMargins[3], 36);
  ASSERT_EQ(ppd->filters.size(), 1u);
  EXPECT_EQ(ppd->filters[0], "application/vnd.cups-postscript 0 foo");
  // The code of several *JobPatchFile lines is joined in file order, with nothing in between.
  EXPECT_EQ(ppd->patches, "ab");
  ASSERT_EQ(ppd->profiles.size(), 1u);
  EXPECT_EQ(ppd->profiles[0].resolution, "360dpi");
  EXPECT_EQ(ppd->profiles[0].mediaType, "Plain");
  // The second number of the profile is the gamma, and the nine after it fill the matrix, so index
  // 8 is the last one.
  EXPECT_FLOAT_EQ(ppd->profiles[0].gamma, 2.0f);
  EXPECT_FLOAT_EQ(ppd->profiles[0].matrix[8], 1.0f);
}

TEST(ReadPpdTest, FontsEmulatorsQueries) {
  auto ppd = ReadPpdBody(
      "*Font Courier: Standard \"(002.004S)\" Standard ROM\n*Font Bad: Standard\n"
      "*Font Times: Special \"(1.0)\"\tSpecial   Disk\n"
      "*Emulators: hpgl  pcl\n*StartEmulator_pcl: \"<1B>E\"\n*StopEmulator_pcl: \"stop\"\n"
      "*StartEmulator_none: \"x\"\n"
      "*?Resolution: \"\n  save (x) == \n\"\n*End\n");
  ASSERT_NE(ppd, nullptr);
  // The Bad line stops after its encoding and is dropped from both lists, which keeps a font and
  // its details at the same index.
  ASSERT_EQ(ppd->fonts.size(), 2u);
  ASSERT_EQ(ppd->fontInfos.size(), 2u);
  EXPECT_EQ(ppd->fonts[0], "Courier");
  EXPECT_EQ(ppd->fontInfos[0].encoding, "Standard");
  EXPECT_EQ(ppd->fontInfos[0].version, "(002.004S)");
  EXPECT_EQ(ppd->fontInfos[0].charset, "Standard");
  EXPECT_EQ(ppd->fontInfos[0].location, 0);
  EXPECT_EQ(ppd->fonts[1], "Times");
  // ROM gives 0 and Disk gives 1. This line also separates its items with a tab and with several
  // spaces, which count as one separator.
  EXPECT_EQ(ppd->fontInfos[1].location, 1);
  // The *Emulators line alone decides which emulators exist; start code for the unlisted "none"
  // adds no entry.
  ASSERT_EQ(ppd->emulators.size(), 2u);
  EXPECT_EQ(ppd->emulators[0].name, "hpgl");
  EXPECT_EQ(ppd->emulators[1].name, "pcl");
  // The literal is split because E is a hex digit and would otherwise be read as part of the \x
  // escape.
  EXPECT_EQ(ppd->emulators[1].startCode, "\x1b" "E");
  EXPECT_EQ(ppd->emulators[1].stopCode, "stop");
  EXPECT_FALSE(ppd->emulators[0].startCode);
  ASSERT_EQ(ppd->queries.size(), 1u);
  EXPECT_EQ(ppd->queries[0].keyword, "Resolution");
  // A quoted value may run over several lines, and its line ends and leading spaces are kept.
  EXPECT_EQ(ppd->queries[0].code, "\n  save (x) == \n");
}

TEST(ReadPpdTest, OptionsGroupsAndDefaults) {
  auto ppd = ReadPpdBody(
      "*OpenUI *Resolution: PickOne\n*OrderDependency: 10 DocumentSetup *Resolution\n"
      "*DefaultResolution: 600dpi\n*Resolution 600dpi: \"600\"\n*Resolution 1200dpi/Fine: \"1200\"\n"
      "*CloseUI: *Resolution\n"
      "*OpenUI *Duplex/Two-sided: PickOne\n*Duplex None: \"n\"\n*Duplex DuplexNoTumble: \"d\"\n*CloseUI: *Duplex\n"
      "*OpenUI *Staple/Staple: Boolean\n*Staple True: \"s\"\n*Staple False: \"f\"\n*CloseUI: *Staple\n"
      "*OpenGroup: Finishing/Finishing <416E64> More\n"
      "*OpenUI *Fold/Fold \x92Z\x92: PickMany\n*Fold 100: \"\"\n*Fold 5: \"\"\n*Fold 10: \"\"\n*CloseUI: *Fold\n"
      "*CloseGroup: Finishing\n"
      "*JCLOpenUI *JCLToner/Toner: PickOne\n*DefaultJCLToner: Save\n*JCLToner Save: \"@PJL SET ECONO=ON<0A>\"\n"
      "*JCLCloseUI: *JCLToner\n");
  ASSERT_NE(ppd, nullptr);
  // The options outside any group were placed in Extra, General and JCL, and the groups were then
  // sorted by text. The hex in the Finishing title, 416E64, decodes to "And".
  EXPECT_EQ(GroupTexts(*ppd), (std::vector<std::string>{"Extra", "Finishing And More", "General", "JCL"}));
  PpdOption* resolution = FindPpdOption(ppd.get(), "Resolution");
  ASSERT_NE(resolution, nullptr);
  // An option without a display text takes its keyword as the text.
  EXPECT_EQ(resolution->text, "Resolution");
  EXPECT_EQ(resolution->uiType, PpdUiType::PickOne);
  EXPECT_EQ(resolution->section, PpdSection::DocumentSetup);
  EXPECT_FLOAT_EQ(resolution->order, 10);
  EXPECT_EQ(resolution->defaultChoice, "600dpi");
  EXPECT_EQ(&ppd->groups[0].options[0], resolution);  // "Extra"
  // Choices sorted by text: "600dpi" before "Fine".
  EXPECT_EQ(ChoiceNames(*resolution), (std::vector<std::string>{"600dpi", "1200dpi"}));
  EXPECT_EQ(resolution->choices[1].text, "Fine");
  EXPECT_EQ(resolution->choices[1].code, "1200");
  // Choices point back to their option, and the pointer has to be right after sorting has moved
  // options and choices around.
  EXPECT_EQ(resolution->choices[1].option, resolution);

  PpdOption* duplex = FindPpdOption(ppd.get(), "Duplex");
  ASSERT_NE(duplex, nullptr);
  EXPECT_EQ(duplex->text, "Two-sided");
  EXPECT_EQ(&ppd->groups[2].options[0], duplex);  // "General"

  PpdOption* staple = FindPpdOption(ppd.get(), "Staple");
  ASSERT_NE(staple, nullptr);
  EXPECT_EQ(staple->uiType, PpdUiType::Boolean);
  // Boolean choices without a text get one: False becomes No and True becomes Yes, and No sorts
  // first.
  EXPECT_EQ(staple->choices[0].text, "No");
  EXPECT_EQ(staple->choices[1].text, "Yes");

  EXPECT_EQ(ppd->groups[1].name, "Finishing");
  PpdOption* fold = FindPpdOption(ppd.get(), "Fold");
  ASSERT_NE(fold, nullptr);
  // The single byte 92 hex is turned into a plain apostrophe.
  EXPECT_EQ(fold->text, "Fold 'Z'");
  EXPECT_EQ(fold->uiType, PpdUiType::PickMany);
  // Numbers inside the texts are compared by value; plain character order would put 10 and 100
  // before 5.
  EXPECT_EQ(ChoiceNames(*fold), (std::vector<std::string>{"5", "10", "100"}));

  PpdOption* toner = FindPpdOption(ppd.get(), "JCLToner");
  ASSERT_NE(toner, nullptr);
  // The block gives no order line, so the section follows from its being a JCL block.
  EXPECT_EQ(toner->section, PpdSection::JCLSetup);
  EXPECT_EQ(toner->defaultChoice, "Save");
  EXPECT_EQ(toner->choices[0].code, "@PJL SET ECONO=ON\n");
}

TEST(ReadPpdTest, DefaultOutsideBlockDoesNotReachGroupedOption) {
  auto ppd = ReadPpdBody(
      "*OpenUI *PageSize: PickOne\n*DefaultPageSize: Letter/US Letter\n*PageSize Letter: \"l\"\n"
      "*PageSize A4: \"a\"\n*CloseUI: *PageSize\n*DefaultPageSize: A4\n");
  ASSERT_NE(ppd, nullptr);
  // The default inside the block wins over the later A4, and its display text after the slash is
  // dropped.
  EXPECT_EQ(FindPpdOption(ppd.get(), "PageSize")->defaultChoice, "Letter");
  // PageSize has a built-in title for when the file gives none, instead of its bare keyword.
  EXPECT_EQ(FindPpdOption(ppd.get(), "PageSize")->text, "Media Size");
}

// Serves both the bodies that must be refused and those that must load; the name identifies the
// case when an expectation fails.
struct FailCase {
  const char* name;
  std::string body;
};

TEST(ReadPpdTest, Failures) {
  const FailCase cases[] = {
      {"line without value", "*Manufacturer\n"},
      {"main keyword of 41", "*" + std::string(41, 'K') + ": v\n"},
      {"nested OpenGroup", "*OpenGroup: A\n*OpenGroup: B\n"},
      {"order dependency of two items", "*OpenUI *PageSize: PickOne\n*OrderDependency: 10 AnySetup\n"},
      {"constraint of one word", "*UIConstraints: *Duplex\n"},
      {"empty constraint", "*UIConstraints: \"\"\n"},
  };
  // The keyword of 41 characters is one over the limit. Unlike overlong display texts, which are
  // cut, it makes the whole file fail.
  for (const FailCase& c : cases) EXPECT_EQ(ReadPpdBody(c.body), nullptr) << c.name;

  const FailCase fine[] = {
      {"Close lines and Default without value", "*CloseUI\n*JCLCloseUI\n*CloseGroup\n*CloseSubGroup\n*DefaultFoo\n"},
      {"display text of 81 characters", "*OpenUI *Foo/" + std::string(81, 't') + ": PickOne\n*Foo A: \"a\"\n"},
      {"display text of 200 with hex",
       "*JCLOpenUI *JCLUser/" + std::string(100, 'u') + "<0A>" + std::string(100, 'u') + ": PickOne\n"},
  };
  // These are lenient on purpose: closing lines and *Default lines may lack a value, although
  // *Manufacturer without one is refused.
  for (const FailCase& c : fine) EXPECT_NE(ReadPpdBody(c.body), nullptr) << c.name;
}

TEST(ReadPpdTest, LongDisplayTextKeepsChoiceCode) {
  auto ppd = ReadPpdBody("*OpenUI *Foo/" + std::string(120, 'o') + ": PickOne\n*Foo A/" + std::string(90, 'a') +
                         ": \"code-a\"\n*CloseUI: *Foo\n");
  ASSERT_NE(ppd, nullptr);
  PpdOption* foo = FindPpdOption(ppd.get(), "Foo");
  ASSERT_NE(foo, nullptr);
  // The option's 120 characters and the choice's 90 are both cut to 80, and the reader must still
  // find the code that follows the overlong text.
  EXPECT_EQ(foo->text, std::string(80, 'o'));
  ASSERT_EQ(foo->choices.size(), 1u);
  EXPECT_EQ(foo->choices[0].text, std::string(80, 'a'));
  EXPECT_EQ(foo->choices[0].code, "code-a");
}

TEST(ReadPpdTest, CommentWithUnclosedQuoteSwallowsNothing) {
  auto ppd = ReadPpdBody(
      "*OpenUI *PageSize: PickOne\n*% *PageSize Foo/Foo: \"<</PageSize [842 3400]>> setpagedevice\n"
      "*PageSize A4/A4: \"<</PageSize [595 842]>> setpagedevice\"\n*PageSize A3/A3: \"a3\"\n*CloseUI: *PageSize\n");
  ASSERT_NE(ppd, nullptr);
  PpdOption* pageSize = FindPpdOption(ppd.get(), "PageSize");
  ASSERT_NE(pageSize, nullptr);
  // If the quote in the comment opened a value, it would run on to the first quote of the A4 line
  // and A4 would be lost.
  EXPECT_EQ(ChoiceNames(*pageSize), (std::vector<std::string>{"A3", "A4"}));
  EXPECT_EQ(pageSize->choices[1].code, "<</PageSize [595 842]>> setpagedevice");
}

// Order lines after the block find their option by keyword, and the one for the unknown Missing is
// ignored without failing the file. The group has an empty text, which is what lets the late
// *DefaultFoo reach the option, unlike the late page size default tested above.
TEST(ReadPpdTest, OrderDependencyOutsideBlock) {
  auto ppd = ReadPpdBody(
      "*OpenGroup: /\n*OpenUI *Foo: PickOne\n*Foo A: \"a\"\n*CloseUI: *Foo\n*CloseGroup: x\n"
      "*NonUIOrderDependency: 30 PageSetup *Foo\n*OrderDependency: 40 Prolog *Missing\n"
      "*DefaultFoo: A\n");
  ASSERT_NE(ppd, nullptr);
  PpdOption* foo = FindPpdOption(ppd.get(), "Foo");
  EXPECT_EQ(foo->section, PpdSection::PageSetup);
  EXPECT_FLOAT_EQ(foo->order, 30);
  EXPECT_EQ(foo->defaultChoice, "A");
}

TEST(ReadPpdTest, Constraints) {
  auto ppd = ReadPpdBody(
      "*UIConstraints: *Duplex *InputSlot Envelope\n*UIConstraints: *Duplex DuplexNoTumble *InputSlot\n"
      "*NonUIConstraints: *PageSize A5 *Duplex DuplexTumble\n*UIConstraints: *A *B\n");
  ASSERT_NE(ppd, nullptr);
  ASSERT_EQ(ppd->constraints.size(), 4u);
  // The asterisk tells a keyword from a choice. The second word here is *InputSlot, so the first
  // option has no choice and Envelope belongs to the second.
  const PpdConstraint& a = ppd->constraints[0];
  EXPECT_EQ(a.option1, "Duplex");
  EXPECT_EQ(a.choice1, "");
  EXPECT_EQ(a.option2, "InputSlot");
  EXPECT_EQ(a.choice2, "Envelope");
  // Also three words, but the second has no asterisk, so it is the first option's choice and the
  // second option is left without one.
  const PpdConstraint& b = ppd->constraints[1];
  EXPECT_EQ(b.choice1, "DuplexNoTumble");
  EXPECT_EQ(b.option2, "InputSlot");
  EXPECT_EQ(b.choice2, "");
  const PpdConstraint& c = ppd->constraints[2];
  EXPECT_EQ(c.option1, "PageSize");
  EXPECT_EQ(c.choice1, "A5");
  EXPECT_EQ(c.option2, "Duplex");
  EXPECT_EQ(c.choice2, "DuplexTumble");
  // Two bare keywords are enough, with no choice on either side.
  EXPECT_EQ(ppd->constraints[3].option2, "B");
}

TEST(ReadPpdTest, PageSizesAndCustomSize) {
  auto ppd = ReadPpdBody(
      "*OpenUI *PageSize: PickOne\n*PageSize A4/A4 Paper: \"a4\"\n*PageSize Letter: \"l\"\n*CloseUI: *PageSize\n"
      "*PaperDimension A4/A4 Paper: \"595 842\"\n*ImageableArea A4: \"12 12 583 830\"\n"
      "*PaperDimension Tabloid: \"792 1224\"\n*OrvexGDIBand A4: \"64\"\n*OrvexGDIBand Nope: \"32\"\n"
      "*HWMargins: 18 36 18 36\n*VariablePaperSize: True\n*CustomPageSize True: \"custom code\"\n");
  ASSERT_NE(ppd, nullptr);
  // The four are A4, Letter, Tabloid and Custom. The band line for Nope names no known size and
  // does not create one.
  ASSERT_EQ(ppd->sizes.size(), 4u);
  PpdSize* a4 = FindPpdSize(ppd.get(), "A4");
  ASSERT_NE(a4, nullptr);
  // A size keeps the keyword of the line that first named it: PageSize here, PaperDimension for
  // Tabloid.
  EXPECT_EQ(a4->keyword, "PageSize");
  EXPECT_EQ(a4->text, "A4 Paper");
  EXPECT_FLOAT_EQ(a4->width, 595);
  // The four numbers of *ImageableArea end with the top edge, here 830.
  EXPECT_FLOAT_EQ(a4->top, 830);
  EXPECT_EQ(a4->bandHeight, 64);
  // Letter is offered as a choice but has no dimension line, so its width stays 0.
  EXPECT_EQ(FindPpdSize(ppd.get(), "Letter")->width, 0);
  EXPECT_EQ(FindPpdSize(ppd.get(), "Tabloid")->keyword, "PaperDimension");
  // One definition per (keyword, name).
  ASSERT_EQ(ppd->sizeDefinitions.size(), 6u);
  EXPECT_EQ(ppd->variableSizes, 1);
  PpdChoice* custom = FindPpdChoice(FindPpdOption(ppd.get(), "PageSize"), "Custom");
  ASSERT_NE(custom, nullptr);
  EXPECT_EQ(custom->text, "Custom Size");
  // The *CustomPageSize line supplies the code of the Custom choice, which carries its own display
  // text.
  EXPECT_EQ(custom->code, "custom code");
}

// A single line must build the whole chain of group, option, choice and size, since nothing else
// in the file provides a place for Custom.
TEST(ReadPpdTest, VariablePaperSizeCreatesGeneralGroup) {
  auto ppd = ReadPpdBody("*VariablePaperSize: True\n");
  ASSERT_NE(ppd, nullptr);
  ASSERT_EQ(ppd->groups.size(), 1u);
  EXPECT_EQ(ppd->groups[0].text, "General");
  ASSERT_EQ(ppd->groups[0].options.size(), 1u);
  EXPECT_EQ(ppd->groups[0].options[0].keyword, "PageSize");
  ASSERT_EQ(ppd->groups[0].options[0].choices.size(), 1u);
  EXPECT_EQ(ppd->groups[0].options[0].choices[0].name, "Custom");
  EXPECT_EQ(ppd->groups[0].options[0].choices[0].text, "Custom Size");
  ASSERT_NE(FindPpdSize(ppd.get(), "Custom"), nullptr);
}

// Making the General group for PageSize must not change which group is open, or MediaType would
// land in General. Paper is at index 1 because General sorts before it.
TEST(ReadPpdTest, CustomSizeInsideOpenGroupKeepsGroupOpen) {
  auto ppd = ReadPpdBody(
      "*OpenGroup: Paper\n*VariablePaperSize: True\n*OpenUI *MediaType: PickOne\n*MediaType Plain: \"p\"\n"
      "*CloseUI: *MediaType\n*CloseGroup: Paper\n");
  ASSERT_NE(ppd, nullptr);
  EXPECT_EQ(GroupTexts(*ppd), (std::vector<std::string>{"General", "Paper"}));
  EXPECT_EQ(ppd->groups[1].options[0].keyword, "MediaType");
}

// Reading time grows with the file: four times the records may take about
// four times as long, never sixteen (a scan over the records read so far
// for every new one made 40,000 options take seconds). Each case repeats
// one kind of record `count` times.
struct ScaleCase {
  const char* name;
  // A plain function pointer is enough because the lambdas below capture nothing.
  std::string (*body)(int count);
};

class ReadPpdScaleTest : public ::testing::TestWithParam<ScaleCase> {};

// Numbers start at 0: a count of 2 with "*DefaultO" and ": A\n" gives lines for O0 and O1, the
// same keywords that Options produces.
std::string Numbered(int count, const char* before, const char* after) {
  std::string text;
  for (int i = 0; i < count; ++i) text += before + std::to_string(i) + after;
  return text;
}

// `count` options O0, O1... with one choice "A" each.
std::string Options(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    std::string keyword = "O" + std::to_string(i);
    text += "*OpenUI *" + keyword + ": PickOne\n*" + keyword + " A: \"a\"\n*CloseUI: *" + keyword + "\n";
  }
  return text;
}

const ScaleCase kScaleCases[] = {
    {"Options", [](int count) { return Options(count); }},
    {"Groups", [](int count) { return Numbered(count, "*OpenGroup: G", "\n*CloseGroup: G\n"); }},
    // Defaults outside any block look their option up in the first group
    // without text.
    {"DefaultsOutsideBlocks",
     [](int count) {
       return "*OpenGroup: Plain/\n" + Options(count) + "*CloseGroup: Plain\n" + Numbered(count, "*DefaultO", ": A\n");
     }},
    {"ConstraintsOnChoices",
     [](int count) {
       // One option holds all the choices and each constraint names two of them, so searching the
       // choice list for every constraint would make the time grow with the square of the count.
       return "*OpenUI *Big: PickOne\n" + Numbered(count, "*Big C", ": \"c\"\n") + "*CloseUI: *Big\n" +
              Numbered(count, "*UIConstraints: *Big C", " *Big C0\n");
     }},
    // Each custom size line looks up PageSize, which comes after the other
    // options.
    {"CustomSizeLines",
     [](int count) {
       return Options(count) + "*VariablePaperSize: True\n" + Numbered(count, "*CustomPageSize True: \"", "\"\n");
     }},
};

TEST_P(ReadPpdScaleTest, ReadsInLinearTime) {
  // The least of three reads: the one least disturbed by the rest of the
  // machine.
  auto seconds_for = [](int count) {
    // The text is built before the clock starts, so the time for joining strings does not count.
    const std::string body = GetParam().body(count);
    double least = 1e9;
    for (int round = 0; round < 3; ++round) {
      const auto start = std::chrono::steady_clock::now();
      auto ppd = ReadPpdBody(body);
      // Taken while the model is still alive, so releasing it is not part of the time.
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      EXPECT_NE(ppd, nullptr);
      least = std::min(least, took.count());
    }
    return least;
  };
  seconds_for(2000);  // warms caches and the allocator
  const double small = seconds_for(10000);
  const double large = seconds_for(40000);
  // Linear reading makes the large run about 4 times the small one and quadratic reading about 16,
  // so 10 separates them. With 0.02 s for the small run the limit is 0.25 s, against 0.08 s and
  // 0.32 s. The added 0.05 s absorbs noise when the times are tiny.
  EXPECT_LT(large, 10 * small + 0.05) << small << " s for 10,000 records, " << large << " s for 40,000";
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Records, ReadPpdScaleTest, ::testing::ValuesIn(kScaleCases),
                         [](const ::testing::TestParamInfo<ScaleCase>& info) { return info.param.name; });

TEST(LoadPpdTest, ReadsFile) {
  char path[] = "/tmp/orvex-ppd-XXXXXX";
  // Creates the file under a name nobody else has; the descriptor is closed because the stream
  // below opens the file again by name.
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  // The CR LF line ends must not leak into the values, which the exact nickname comparison checks.
  std::ofstream(path) << "*PPD-Adobe: \"4.3\"\r\n*NickName: \"From File\"\r\n";
  auto ppd = LoadPpd(path);
  // Removed before the assertions, so a failed one leaves no file behind.
  std::remove(path);
  ASSERT_NE(ppd, nullptr);
  EXPECT_EQ(ppd->nickName, "From File");
}

}  // namespace
}  // namespace orvex
