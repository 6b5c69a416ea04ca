/*
 * Checks what marking one choice does to the marks of other options, to the current page size and
 * to the number of violated constraints, using one printer description held in a string. A
 * MarkTest case starts from a freshly read model, marks the defaults, then applies choices one
 * after another, so later expectations rest on the marks left by earlier calls. Results show up
 * both in the count a marking call returns and in the marks and conflict flags left in the model.
 * The last case reads two small models of its own to compare marking with debug output on and off.
 */
#include "ppd/mark.h"

#include <gtest/gtest.h>

#include <string>

#include "ppd/index.h"
#include "ppd/ppd.h"
#include "tests/ppd/fixture.h"
#include "util/report.h"

namespace orvex {
namespace {

// The entries are chosen to disagree. PageSize and PageRegion have different defaults, so a test
// can tell which one won. JCLResolution has no default line, and JCLDuplex lacks DuplexTumble, so
// a paired mark has nowhere to go. The last constraint names an option the description does not
// define.
const char kPrinter[] =
    "*HWMargins: 0 0 0 0\n*VariablePaperSize: True\n"
    "*OpenUI *PageSize: PickOne\n*DefaultPageSize: Letter\n*PageSize Letter: \"l\"\n*PageSize A4: \"a4\"\n"
    "*CloseUI: *PageSize\n"
    "*OpenUI *PageRegion: PickOne\n*DefaultPageRegion: A4\n*PageRegion Letter: \"l\"\n*PageRegion A4: \"a4\"\n"
    "*CloseUI: *PageRegion\n"
    "*PaperDimension Letter: \"612 792\"\n*PaperDimension A4: \"595 842\"\n"
    "*OpenUI *InputSlot: PickOne\n*DefaultInputSlot: Tray1\n*InputSlot Tray1: \"1\"\n*InputSlot Tray2: \"2\"\n"
    "*InputSlot Envelope: \"e\"\n*CloseUI: *InputSlot\n"
    "*OpenUI *ManualFeed: Boolean\n*DefaultManualFeed: True\n*ManualFeed True: \"t\"\n*ManualFeed False: \"f\"\n"
    "*CloseUI: *ManualFeed\n"
    "*OpenUI *Duplex: PickOne\n*DefaultDuplex: None\n*Duplex None: \"n\"\n*Duplex DuplexNoTumble: \"d\"\n"
    "*Duplex DuplexTumble: \"t\"\n*CloseUI: *Duplex\n"
    "*JCLOpenUI *JCLDuplex: PickOne\n*DefaultJCLDuplex: None\n*JCLDuplex None: \"n\"\n"
    "*JCLDuplex DuplexNoTumble: \"d\"\n*JCLCloseUI: *JCLDuplex\n"
    "*OpenUI *Resolution: PickOne\n*DefaultResolution: 600dpi\n*Resolution 600dpi: \"6\"\n*Resolution 300dpi: \"3\"\n"
    "*CloseUI: *Resolution\n"
    "*JCLOpenUI *JCLResolution: PickOne\n*JCLResolution 600dpi: \"6\"\n*JCLResolution 1200dpi: \"12\"\n"
    "*JCLCloseUI: *JCLResolution\n"
    "*OpenUI *Finish: PickMany\n*Finish A: \"a\"\n*Finish B: \"b\"\n*CloseUI: *Finish\n"
    "*UIConstraints: *Duplex *InputSlot Envelope\n"
    "*UIConstraints: *Nothing *InputSlot\n";

// Joins the marked names in choice order, as in "A,B". An absent option gives "?", so it cannot
// pass for one that has no mark, which gives "".
std::string Marked(PpdFile* ppd, const char* keyword) {
  std::string names;
  PpdOption* option = FindPpdOption(ppd, keyword);
  if (!option) return "?";
  for (const PpdChoice& choice : option->choices) {
    if (choice.marked) names += (names.empty() ? "" : ",") + choice.name;
  }
  return names;
}

class MarkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ppd_ = test::ReadPpdBody(kPrinter);
    // A fatal failure in SetUp keeps the test body from running, so the cases use ppd_ without
    // checking it again.
    ASSERT_NE(ppd_, nullptr);
  }
  std::unique_ptr<PpdFile> ppd_;
};

TEST_F(MarkTest, DefaultsLeavePageRegionOut) {
  MarkPpdDefaults(ppd_.get());
  EXPECT_EQ(Marked(ppd_.get(), "PageSize"), "Letter");
  EXPECT_EQ(Marked(ppd_.get(), "PageRegion"), "");
  // A null name asks for the size selected by the current marks.
  EXPECT_EQ(FindPpdSize(ppd_.get(), nullptr)->name, "Letter");
  // "Media Source" (InputSlot) sorts after "ManualFeed": its default clears
  // ManualFeed's.
  EXPECT_EQ(Marked(ppd_.get(), "InputSlot"), "Tray1");
  EXPECT_EQ(Marked(ppd_.get(), "ManualFeed"), "");
  EXPECT_EQ(Marked(ppd_.get(), "Duplex"), "None");
  EXPECT_EQ(Marked(ppd_.get(), "Resolution"), "600dpi");
  // No default line names this choice; the mark matches the one on Resolution.
  EXPECT_EQ(Marked(ppd_.get(), "JCLResolution"), "600dpi");
  MarkPpdDefaults(nullptr);
}

TEST_F(MarkTest, PairedSideEffects) {
  MarkPpdDefaults(ppd_.get());
  MarkPpdOption(ppd_.get(), "ManualFeed", "True", 0);
  EXPECT_EQ(Marked(ppd_.get(), "InputSlot"), "");
  // The exclusion works both ways: choosing a tray takes the mark off ManualFeed, and choosing
  // ManualFeed takes it off the tray.
  MarkPpdOption(ppd_.get(), "InputSlot", "Tray2", 0);
  EXPECT_EQ(Marked(ppd_.get(), "ManualFeed"), "");
  MarkPpdOption(ppd_.get(), "ManualFeed", "True", 0);
  EXPECT_EQ(Marked(ppd_.get(), "InputSlot"), "");

  MarkPpdOption(ppd_.get(), "Duplex", "DuplexNoTumble", 0);
  EXPECT_EQ(Marked(ppd_.get(), "JCLDuplex"), "DuplexNoTumble");
  // JCLDuplex has no DuplexTumble to follow with. Its earlier DuplexNoTumble mark must go, or the
  // two options would ask for different duplexing.
  MarkPpdOption(ppd_.get(), "Duplex", "DuplexTumble", 0);
  EXPECT_EQ(Marked(ppd_.get(), "JCLDuplex"), "");
  // The pairing also runs from the JCL option to the plain one: Resolution offers no 1200dpi and
  // loses its 600dpi mark.
  MarkPpdOption(ppd_.get(), "JCLResolution", "1200dpi", 0);
  EXPECT_EQ(Marked(ppd_.get(), "Resolution"), "");

  MarkPpdOption(ppd_.get(), "PageRegion", "A4", 0);
  EXPECT_EQ(Marked(ppd_.get(), "PageSize"), "");
  // With PageSize unmarked, the current size follows the PageRegion mark.
  EXPECT_EQ(FindPpdSize(ppd_.get(), nullptr)->name, "A4");
  // Keyword and choice match in any case, and the mark lands on the entry as the description
  // spells it.
  MarkPpdOption(ppd_.get(), "pagesize", "letter", 0);
  EXPECT_EQ(Marked(ppd_.get(), "PageSize"), "Letter");
  EXPECT_EQ(Marked(ppd_.get(), "PageRegion"), "");
  EXPECT_EQ(FindPpdSize(ppd_.get(), nullptr)->name, "Letter");
}

TEST_F(MarkTest, CustomPageSize) {
  MarkPpdDefaults(ppd_.get());
  MarkPpdOption(ppd_.get(), "PageRegion", "A4", 0);
  // The dimensions are converted to points at 72 per inch: 4 x 72 = 288 wide and 6 x 72 = 432
  // long.
  MarkPpdOption(ppd_.get(), "PageSize", "Custom.4x6in", 0);
  EXPECT_EQ(Marked(ppd_.get(), "PageSize"), "Custom");
  EXPECT_EQ(Marked(ppd_.get(), "PageRegion"), "");
  PpdSize* custom = FindPpdSize(ppd_.get(), nullptr);
  ASSERT_NE(custom, nullptr);
  EXPECT_EQ(custom->name, "Custom");
  EXPECT_FLOAT_EQ(custom->width, 288);
  EXPECT_FLOAT_EQ(custom->length, 432);
  // A lower-case prefix still selects Custom but keeps its dimensions.
  MarkPpdOption(ppd_.get(), "PageSize", "A4", 0);
  // Marking A4 first takes the mark off Custom, so the mark seen next comes from this call. Ten
  // inches would be 720 points, so a width still at 288 shows that the numbers were not taken
  // over.
  MarkPpdOption(ppd_.get(), "PageSize", "custom.10x10in", 0);
  EXPECT_EQ(Marked(ppd_.get(), "PageSize"), "Custom");
  EXPECT_FLOAT_EQ(custom->width, 288);
}

TEST_F(MarkTest, MissingChoicesAndPickMany) {
  MarkPpdDefaults(ppd_.get());
  MarkPpdOption(ppd_.get(), "Finish", "A", 1);
  // Finish is PickMany, so B joins A instead of replacing it.
  MarkPpdOption(ppd_.get(), "Finish", "B", 1);
  EXPECT_EQ(Marked(ppd_.get(), "Finish"), "A,B");
  MarkPpdOption(ppd_.get(), "Finish", "Z", 1);
  EXPECT_EQ(Marked(ppd_.get(), "Finish"), "A,B");
  // With 0 as the last argument an unknown choice leaves the old mark in place; with 1, as in the
  // next call, it clears the option.
  MarkPpdOption(ppd_.get(), "Duplex", "Nope", 0);
  EXPECT_EQ(Marked(ppd_.get(), "Duplex"), "None");
  MarkPpdOption(ppd_.get(), "Duplex", "Nope", 1);
  EXPECT_EQ(Marked(ppd_.get(), "Duplex"), "");
  // Nothing is expected of this call except that it returns.
  MarkPpdOption(ppd_.get(), "Duplex", nullptr, 1);
  EXPECT_EQ(MarkPpdOption(nullptr, "Duplex", "None", 0), 0);
  EXPECT_EQ(MarkPpdOption(ppd_.get(), nullptr, "None", 0), 0);
}

TEST_F(MarkTest, Conflicts) {
  MarkPpdDefaults(ppd_.get());
  // The constraint gives no choice for Duplex, yet Duplex None does not violate it. A side without
  // a choice needs a mark other than None.
  EXPECT_EQ(MarkPpdOption(ppd_.get(), "InputSlot", "Envelope", 0), 0);
  EXPECT_FALSE(FindPpdOption(ppd_.get(), "Duplex")->conflicted);
  testing::internal::CaptureStderr();
  SetDebug(true);
  EXPECT_EQ(MarkPpdOption(ppd_.get(), "Duplex", "DuplexNoTumble", 0), 1);
  SetDebug(false);
  // The double space inside the brackets is the empty choice on the Duplex side of the constraint.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Duplex->DuplexNoTumble conflicts with InputSlot->Envelope (Duplex  InputSlot Envelope)\n");
  EXPECT_TRUE(FindPpdOption(ppd_.get(), "Duplex")->conflicted);
  EXPECT_TRUE(FindPpdOption(ppd_.get(), "InputSlot")->conflicted);
  EXPECT_EQ(CheckPpdConflicts(ppd_.get()), 1);
  std::vector<const PpdConstraint*> violated = ViolatedPpdConstraints(ppd_.get());
  ASSERT_EQ(violated.size(), 1u);
  // The result points into the model's own constraint list, so it is compared by address and must
  // not outlive the model.
  EXPECT_EQ(violated[0], &ppd_->constraints[0]);
  // An option the PPD lacks answers 0 even while a constraint is violated.
  EXPECT_EQ(MarkPpdOption(ppd_.get(), "Missing", "x", 0), 0);
  EXPECT_EQ(MarkPpdOption(ppd_.get(), "Duplex", "None", 0), 0);
  EXPECT_FALSE(FindPpdOption(ppd_.get(), "Duplex")->conflicted);
  EXPECT_EQ(CheckPpdConflicts(nullptr), 0);
}

TEST_F(MarkTest, IndexedAndWalkedChecksAgree) {
  auto walked = test::ReadPpdBody(kPrinter);
  // Without its index this copy has to find options and constraints by walking the model.
  walked->index.reset();
  // The steps go in and out of conflict. Envelope with Duplex None is allowed, DuplexTumble
  // violates the constraint, ManualFeed ends that by clearing InputSlot, and the last three steps
  // violate, clear and violate it again.
  const char* steps[][2] = {{"InputSlot", "Envelope"}, {"Duplex", "DuplexTumble"}, {"ManualFeed", "True"},
                            {"InputSlot", "Envelope"}, {"Duplex", "None"},        {"Duplex", "DuplexNoTumble"}};
  MarkPpdDefaults(ppd_.get());
  MarkPpdDefaults(walked.get());
  for (auto& step : steps) {
    EXPECT_EQ(MarkPpdOption(ppd_.get(), step[0], step[1], 0), MarkPpdOption(walked.get(), step[0], step[1], 0));
  }
}

TEST(MarkDefaultsTest, DebugChecksAfterEveryMark) {
  auto ppd = test::ReadPpdBody(
      "*OpenUI *A: PickOne\n*DefaultA: X\n*A X: \"\"\n*CloseUI: *A\n"
      "*OpenUI *B: PickOne\n*DefaultB: Y\n*B Y: \"\"\n*CloseUI: *B\n*UIConstraints: *A X *B Y\n");
  ASSERT_NE(ppd, nullptr);
  testing::internal::CaptureStderr();
  SetDebug(true);
  MarkPpdDefaults(ppd.get());
  SetDebug(false);
  // The constraint needs both marks, so the check after the first default prints nothing and the
  // one after the second prints this single line.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "A->X conflicts with B->Y (A X B Y)\n");
  auto quiet = test::ReadPpdBody(
      "*OpenUI *A: PickOne\n*DefaultA: X\n*A X: \"\"\n*CloseUI: *A\n"
      "*OpenUI *B: PickOne\n*DefaultB: Y\n*B Y: \"\"\n*CloseUI: *B\n*UIConstraints: *A X *B Y\n");
  // With debug off nothing needs printing, but the conflict flags must come out the same.
  MarkPpdDefaults(quiet.get());
  EXPECT_TRUE(FindPpdOption(quiet.get(), "A")->conflicted);
  EXPECT_TRUE(FindPpdOption(ppd.get(), "B")->conflicted);
}

}  // namespace
}  // namespace orvex
