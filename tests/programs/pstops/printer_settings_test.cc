// The stage's settings from the configuration: the marks must be the
// filter's marks for the same job, and the settings must follow from them.
#include "programs/pstops/printer_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "config/context.h"
#include "filter/job.h"
#include "tests/config/config_fixture.h"

namespace orvex::pstops {
namespace {

// Appended to the test PPD to make a printer that can collate. Its default is False, so a job that
// doesn't mention collating still sends the code for Collate False.
constexpr char kCollateOption[] =
    "*OpenUI *Collate/Collate: Boolean\n*OrderDependency: 40 DocumentSetup *Collate\n*DefaultCollate: False\n"
    "*Collate True/On: \"<</Collate true>>setpagedevice\"\n*Collate False/Off: \"<</Collate false>>setpagedevice\"\n"
    "*CloseUI: *Collate\n";

// Every marked choice of the PPD as "Keyword=Choice", in model order; a
// marked custom size adds its measures.
std::vector<std::string> Marks(PpdFile* ppd) {
  std::vector<std::string> marks;
  // A printer whose PPD is missing has no marks, so a null pointer gives an empty list.
  if (!ppd) return marks;
  for (const PpdGroup& group : ppd->groups) {
    for (const PpdOption& option : group.options) {
      for (const PpdChoice& choice : option.choices) {
        if (choice.marked) marks.push_back(option.keyword + "=" + choice.name);
      }
    }
  }
  // The option list shows a custom size just as PageSize=Custom. Without the measures, two jobs
  // with different custom sizes would have equal marks.
  for (const PpdSize& size : ppd->sizes) {
    if (size.marked && size.name == "Custom") {
      marks.push_back("Custom " + std::to_string(size.width) + "x" + std::to_string(size.length));
    }
  }
  return marks;
}

// Gives each test a configuration of its own and points ORVEX_CONFIG at it. The variable belongs
// to the whole process, so its earlier value is kept in SetUp and put back in TearDown; otherwise
// later tests would read this test's configuration.
class StageSettingsTest : public test::ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    if (const char* config = std::getenv("ORVEX_CONFIG")) saved_config_ = config;
  }
  void TearDown() override {
    // An empty saved value counts as unset, so the variable is removed instead of being set to an
    // empty path.
    if (saved_config_.empty()) {
      unsetenv("ORVEX_CONFIG");
    } else {
      setenv("ORVEX_CONFIG", saved_config_.c_str(), 1);
    }
    ConfigTest::TearDown();
  }

  // Printer lp on the stage's test PPD (plus `ppd_extra`) with `saved`
  // settings, and printer plain whose PPD is missing.
  void Configure(const std::string& saved = "", const std::string& ppd_extra = "") {
    // `ppd_extra` is appended after the PPD's own text, and `saved` goes inside the printer
    // element as option elements. The file no.ppd isn't written, which is what leaves the printer
    // plain without a PPD.
    test::WriteFile(root_.Path("lp.ppd"), test::ReadFile(ORVEX_STAGE_TEST_PPD) + ppd_extra);
    test::WriteFile(ConfigPath(), Document("system=\"lprng\"", "<printer queue=\"lp\" ppd=\"lp.ppd\">" + saved +
                                                                   "</printer>\n<printer queue=\"plain\" ppd=\"no.ppd\"/>\n"));
    setenv("ORVEX_CONFIG", ConfigPath().c_str(), 1);
  }

  // LoadStageSettings takes queue, copies and options in that order. The parameters here run the
  // other way round so that a test can leave out the copies and the queue.
  Result<StageSettings> Settings(const char* options, const char* copies = "1", const char* queue = "lp") {
    return LoadStageSettings({queue, copies, options});
  }

  // For options that must load. A failure is recorded and default settings are returned, so the
  // test goes on without dereferencing a failed result.
  StageSettings Valid(const char* options, const char* copies = "1") {
    Result<StageSettings> settings = Settings(options, copies);
    if (!settings.ok()) ADD_FAILURE() << options << ": " << settings.status().message();
    return settings.ok() ? *settings : StageSettings();
  }

  std::string saved_config_;
};

// Runs each job twice: through the filter's own set-up from its command line, then through the
// stage from the option text that the filter produced. Both must mark the same choices, or the
// stage would send code for a different job than the filter accepted.
TEST_F(StageSettingsTest, FilterAndStageMarkTheSameChoices) {
  struct Case {
    std::vector<std::string> args;
    // Options saved for the printer, which the job's own options override one by one. In the case
    // with sides=two-sided-short-edge, the saved media A5 still applies because the job names no
    // size, hence PageSize=A5.
    std::string saved;
    std::string expected;  // one mark that must be there
  } cases[] = {
      {{"-Zmedia=A4,sides=two-sided-long-edge"}, "", "Duplex=DuplexNoTumble"},
      {{"-ZPageSize=A5", "-ZDuplex=DuplexTumble", "-Zresolution=300dpi"}, "", "Resolution=300dpi"},
      {{"-Zmedia=Manual", "-ZWatermark=Draft"}, "", "ManualFeed=True"},
      {{"-Zmedia=Tray2_A5", "-Zprinter-resolution=1200dpi", "-Zcollate"}, "", "InputSlot=Tray2"},
      {{"-ZPageSize=Custom.200x300"}, "", "PageSize=Custom"},
      {{"-Zsides=two-sided-short-edge"},
       "<option name=\"Duplex\" value=\"DuplexNoTumble\"/><option name=\"media\" value=\"A5\"/>", "PageSize=A5"},
      {{}, "<option name=\"Resolution\" value=\"1200dpi\"/>", "Resolution=1200dpi"},
      {{"-Ztitle='a b' Resolution=300dpi nosmoothing", "-ZSmoothing=False"}, "", "Smoothing=False"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no options" : c.args[0]);
    Configure(c.saved);

    Reset();
    std::vector<std::string> filter_marks;
    std::string option_text;
    {
      // The test spooler lives only in this block, so it is gone before the stage marks the
      // printer.
      test::ScopedTestBackEnd spooler;
      spooler.Know("lp");
      spooler.Know("plain");
      std::vector<std::string> args = {"opp-filter", "-Plp"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      std::vector<char*> argv;
      // The pointers refer into the strings of `args`, so `args` must not change after this loop.
      // The null pointer added below ends the list, as in a real argv.
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      auto loaded = LoadJobContext(argv.data(), SystemPaths(), test::TestBackEnds());
      ASSERT_TRUE(loaded.ok()) << loaded.status().message();
      AppContext& filter_context = **loaded;
      auto entry = SetupJob(filter_context, argv.data());
      ASSERT_TRUE(entry.ok()) << entry.status().message();
      // Marks and option text are copied out as strings before Reset, so the comparison below
      // doesn't depend on the filter's context.
      filter_marks = Marks(PrinterPpd(*entry));
      option_text = filter_context.jobOptionText.value_or("");
      Reset();
    }

    Result<MarkedPrinter> stage = MarkPrinterForJob({"lp", "1", option_text.c_str()});
    ASSERT_TRUE(stage.ok()) << stage.status().message();
    std::vector<std::string> stage_marks = Marks(PrinterPpd(stage->entry));
    // Compares whole lists, order included, so an extra mark on either side fails as well as a
    // missing one.
    EXPECT_EQ(stage_marks, filter_marks);
    // Two equal lists could still both lack the choice. As the lists were just compared, finding
    // it on the stage's side is enough.
    EXPECT_NE(std::find(stage_marks.begin(), stage_marks.end(), c.expected), stage_marks.end()) << c.expected;
  }
}

TEST_F(StageSettingsTest, MarkedCodeBySectionInOrder) {
  Configure();
  StageSettings settings = Valid("PageSize=A4 Duplex=DuplexTumble Watermark=Draft InputSlot=Tray2 JCLEconomode=True");
  auto names = [](const std::vector<Feature>& features) {
    std::vector<std::string> names;
    for (const Feature& feature : features) names.push_back(feature.keyword + " " + feature.choice);
    return names;
  };
  // The job didn't ask for Smoothing True, nor for the Resolution 600dpi expected below. Choices
  // that are marked without being named in the job send their code too.
  EXPECT_EQ(names(settings.prologFeatures), (std::vector<std::string>{"Smoothing True"}));
  // DocumentSetup and AnySetup together by order; ExitServer and JCLSetup
  // code never goes into the PostScript.
  EXPECT_EQ(names(settings.setupFeatures),
            (std::vector<std::string>{"Resolution 600dpi", "InputSlot Tray2", "PageSize A4", "Duplex DuplexTumble"}));
  EXPECT_EQ(names(settings.pageSetupFeatures), (std::vector<std::string>{"Watermark Draft"}));
  // Index 2 is PageSize A4 in the list just checked, so this line depends on that order.
  EXPECT_EQ(settings.setupFeatures[2].code, "<</PageSize[595 842]/ImagingBBox null>>setpagedevice");

  // A choice without code has nothing to send.
  StageSettings automatic = Valid("InputSlot=Auto");
  for (const Feature& feature : automatic.setupFeatures) EXPECT_NE(feature.keyword, "InputSlot");

  // The custom size's code takes its measures from the stack.
  StageSettings custom = Valid("PageSize=Custom.200x300");
  // The names keep the order of setupFeatures, so a position found here is also the index of the
  // feature whose code is checked below.
  std::vector<std::string> custom_names = names(custom.setupFeatures);
  auto size = std::find(custom_names.begin(), custom_names.end(), "CustomPageSize True");
  // Stops the test before end() could be turned into an index.
  ASSERT_NE(size, custom_names.end());
  // Five numbers are pushed ahead of the PPD's code. It pops the three zeros, packs 200 and 300
  // into an array, and `3 -1 roll` then lifts that array over the dictionary mark and the key to
  // become the value of PageSize.
  EXPECT_EQ(custom.setupFeatures[size - custom_names.begin()].code,
            "200 300 0 0 0\npop pop pop 2 array astore <</PageSize 3 -1 roll/ImagingBBox null>>setpagedevice");
}

// The stage repeats the pages itself when collating is asked for, there is more than one copy, and
// the printer has no usable Collate choice. In the cases here, `collate` with 2 copies repeats on
// the bare PPD, but sends Collate True once the PPD offers it.
TEST_F(StageSettingsTest, CopiesAndCollation) {
  struct Case {
    bool collate_option;
    const char* options;
    const char* copies;
    bool repeat;
    const char* collate_feature;  // the Collate choice sent, or null
  } cases[] = {
      {false, "collate", "2", true, nullptr},
      {false, "collate=true", "1", false, nullptr},
      {false, "nocollate", "2", false, nullptr},
      {false, "", "3", false, nullptr},
      // The printer collates: the job's collate marks its option.
      {true, "collate", "2", false, "True"},
      {true, "Collate=True", "2", false, "True"},
      {true, "", "2", false, "False"},
  };
  for (const Case& c : cases) {
    Configure("", c.collate_option ? kCollateOption : "");
    StageSettings settings = Valid(c.options, c.copies);
    EXPECT_EQ(settings.repeatCopies, c.repeat) << c.options;
    EXPECT_EQ(settings.copies, std::atoi(c.copies));
    std::string sent;
    // No Collate feature leaves `sent` empty, which stands for the null in the table.
    for (const Feature& feature : settings.setupFeatures) {
      if (feature.keyword == "Collate") sent = feature.choice;
    }
    EXPECT_EQ(sent, c.collate_feature ? c.collate_feature : "") << c.options;
  }
  // A constraint that rules out Collate True (too little memory) leaves
  // the collating to the stage.
  Configure("", std::string(kCollateOption) +
                    "*OpenUI *Memory/Memory: PickOne\n*DefaultMemory: Small\n*Memory Small/Small: \"\"\n"
                    "*Memory Large/Large: \"\"\n*CloseUI: *Memory\n*UIConstraints: *Memory Small *Collate True\n");
  // Three ways to ask for the same thing. Two copies are needed, since a single copy has nothing
  // to collate.
  for (const char* options : {"collate", "Collate=True", "multiple-document-handling=single-document"}) {
    StageSettings small = Valid(options, "2");
    EXPECT_TRUE(small.repeatCopies) << options;
    // Sending no Collate code would pass as well; what must not happen is Collate True going out
    // while the stage already repeats the pages.
    for (const Feature& feature : small.setupFeatures) {
      if (feature.keyword == "Collate") {
        EXPECT_EQ(feature.choice, "False") << options;
      }
    }
    // With Memory Large the constraint no longer holds, so collating goes back to the printer.
    EXPECT_FALSE(Valid((std::string(options) + " Memory=Large").c_str(), "2").repeatCopies) << options;
  }
  EXPECT_TRUE(Valid("sides=two-sided-long-edge").duplex);
  EXPECT_FALSE(Valid("sides=one-sided").duplex);
}

TEST_F(StageSettingsTest, PageOptionsComeFromTheJob) {
  Configure("<option name=\"number-up\" value=\"4\"/>");
  StageSettings saved = Valid("");
  EXPECT_EQ(saved.pages.numberUp, 4) << "a saved setting applies to every job";
  // The quotes keep the blank inside one value, so both ranges belong to page-ranges. The job's
  // number-up=2 replaces the saved 4.
  StageSettings settings = Valid("page-ranges='1-3 5' number-up=2 page-set=odd outputorder=reverse");
  EXPECT_EQ(settings.pages.ranges, (std::vector<PageRange>{{1, 3}, {5, 5}}));
  EXPECT_EQ(settings.pages.numberUp, 2);
  EXPECT_EQ(settings.pages.set, PageSet::Odd);
  EXPECT_TRUE(settings.pages.reverse);

  // The PPD's own OutputOrder option: its marked choice, which the job's
  // outputorder overrides.
  Configure("", "*OpenUI *OutputOrder/Order: PickOne\n*DefaultOutputOrder: Normal\n*OutputOrder Normal/Normal: \"\"\n"
                "*OutputOrder Reverse/Reverse: \"\"\n*CloseUI: *OutputOrder\n");
  // Normal is the PPD's default, so without any option the order stays forward.
  EXPECT_FALSE(Valid("").pages.reverse);
  EXPECT_TRUE(Valid("OutputOrder=Reverse").pages.reverse);
  EXPECT_FALSE(Valid("OutputOrder=Reverse outputorder=normal").pages.reverse);
}

TEST_F(StageSettingsTest, FirstSheetSourceAndPrintableArea) {
  Configure();
  auto features = [](const std::vector<Feature>& list) {
    std::string text;
    for (const Feature& feature : list) text += feature.keyword + " " + feature.choice + ": " + feature.code + "\n";
    return text;
  };
  // The prefix AP_FIRSTPAGE_ names a choice for the first sheet only. A setpagedevice setting
  // stays in force until it is changed, so the later sheets need code of their own to get back to
  // Tray2.
  StageSettings tray = Valid("AP_FIRSTPAGE_InputSlot=Tray1 InputSlot=Tray2");
  EXPECT_EQ(features(tray.firstSheetFeatures), "InputSlot Tray1: <</MediaPosition 1>>setpagedevice\n");
  EXPECT_EQ(features(tray.laterSheetFeatures), "InputSlot Tray2: <</MediaPosition 2>>setpagedevice\n");
  // Marking the source unmarked ManualFeed: its later code is the False one.
  StageSettings manual = Valid("AP_FIRSTPAGE_ManualFeed=True");
  EXPECT_EQ(features(manual.firstSheetFeatures), "ManualFeed True: <</ManualFeed true>>setpagedevice\n");
  EXPECT_EQ(features(manual.laterSheetFeatures), "ManualFeed False: <</ManualFeed false>>setpagedevice\n");
  // A choice the PPD lacks, or one without code, changes nothing.
  for (const char* options : {"AP_FIRSTPAGE_InputSlot=Tray9", "AP_FIRSTPAGE_InputSlot=Auto"}) {
    EXPECT_TRUE(Valid(options).firstSheetFeatures.empty()) << options;
  }
  // The job names no page size, so this is the area of the size marked by default, in points as
  // left, bottom, right, top.
  EXPECT_EQ(tray.imageableArea, (std::array<float, 4>{12, 12, 600, 780}));
  // Without a PPD there is no area at all, rather than one of zeros.
  EXPECT_FALSE(Settings("", "1", "plain")->imageableArea);
}

// Copies must be a whole number from 1 to 9999 with nothing after it, so "2x" and an empty text
// are refused. Queue names match by exact case: "LP" doesn't find lp.
TEST_F(StageSettingsTest, RefusedSetUps) {
  Configure();
  struct Case {
    const char* queue;
    const char* copies;
    const char* options;
    const char* message;
  } cases[] = {
      {"lp", "0", "", "num-copies=0: not a number from 1 to 9999"},
      {"lp", "10000", "", "num-copies=10000: not a number from 1 to 9999"},
      {"lp", "2x", "", "num-copies=2x: not a number from 1 to 9999"},
      {"lp", "", "", "num-copies=: not a number from 1 to 9999"},
      {"lp", "1", "number-up=3", "number-up=3: not 1, 2, 4, 6, 9 or 16"},
      {"lp", "1", "page-ranges=last", "page-ranges=last: \"last\" is not a page number or range (like 3, 1-5 or 7-)"},
      {"LP", "1", "", "the configuration has no printer for the queue \"LP\""},
  };
  for (const Case& c : cases) {
    auto settings = Settings(c.options, c.copies, c.queue);
    ASSERT_FALSE(settings.ok()) << c.message;
    // Never marks a refusal that trying again can't cure; the comparison covers the kind of status
    // as well as its message.
    EXPECT_EQ(settings.status(), Status::Never(c.message));
  }
  // The upper limit itself is allowed.
  EXPECT_EQ(Settings("", "9999")->copies, 9999);

  // A printer without a PPD sends no code but still makes copies.
  StageSettings plain = Settings("", "2", "plain").value();
  EXPECT_TRUE(plain.setupFeatures.empty());
  EXPECT_EQ(plain.copies, 2);

  // Configure wrote a good file, but the variable now names one that doesn't exist. TearDown puts
  // the variable back.
  setenv("ORVEX_CONFIG", root_.Path("missing.cfg").c_str(), 1);
  auto missing = Settings("");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.status(), Status::Never("the configuration could not be loaded"));
}

}  // namespace
}  // namespace orvex::pstops
