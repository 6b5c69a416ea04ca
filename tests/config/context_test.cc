/*
 * Runs start-up and shutdown of an AppContext against the test backends. A case writes a document
 * into its private root, lets LoadConfig, StartFromDocument or AppContext::Load work on it, and
 * then reads the outcome from the context, the backend's recorded calls, the reported messages and
 * standard error. The recorded calls and messages outlive a context, so a loop calls Reset for a
 * fresh context and clears the records it compares. Where a document lists the unknown queue
 * "gone", its presence in the file afterwards tells whether a save took place. Work that ends the
 * process or needs another user runs in a child, whose exit status carries the verdict.
 */
#include "config/context.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "config/document.h"
#include "tests/config/config_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/stderr_capture.h"
#include "util/process_signals.h"
#include "util/signals.h"
#include "util/report.h"

namespace orvex {
namespace {

using test::ChildEnd;
using test::ConfigTest;
using test::ReadFile;
using test::ReportedMessages;
using test::RunInChild;
using test::StderrCapture;
using test::TestBackEnd;
using test::WriteFile;

// The newline belongs to what is printed. The status returned by AppContext::Load carries the same
// sentence without it, so the two texts are not interchangeable in comparisons.
const char kFatalBackend[] = "FATAL: Could not configure the printing system backend!\n";

TEST_F(ConfigTest, SystemAttributeSelectsTheBackendWithoutRegardToCase) {
  struct Case {
    const char* system;
    SpoolerSystem configured;
    int id;
  } cases[] = {{"cups", SpoolerSystem::kCups, kCupsBackEnd},    {"CUPS", SpoolerSystem::kCups, kCupsBackEnd},
               {"LPRng", SpoolerSystem::kLprng, kLprngBackEnd}, {"lprng", SpoolerSystem::kLprng, kLprngBackEnd},
               {"bsd", SpoolerSystem::kBsd, kBsdBackEnd},       {"BsD", SpoolerSystem::kBsd, kBsdBackEnd}};
  // The rows pair two spellings of each name, so a comparison that minded case would fail on one
  // of the two.
  for (const Case& c : cases) {
    // A fresh context for each row, so the backend chosen for the previous row cannot satisfy the
    // checks of this one.
    Reset();
    EXPECT_TRUE(Load(std::string("system=\"") + c.system + "\"", "").ok()) << c.system;
    EXPECT_EQ(ConfiguredSystem(context()), c.configured) << c.system;
    // An ASSERT, because the next line dereferences the backend.
    ASSERT_NE(context().backend, nullptr) << c.system;
    EXPECT_EQ(context().backend->id(), c.id) << c.system;
  }
}

// Two kinds of system end here. "pdq" and "GNU" are recognised, so ConfiguredSystem still names
// them although no backend serves them; "aix", an empty value and a missing attribute all leave
// kNone. The outcome is otherwise the same for both kinds.
TEST_F(ConfigTest, SystemWithoutBackendStopsStartUpWithTheFatalMessage) {
  struct Case {
    const char* attributes;
    SpoolerSystem configured;
  } cases[] = {{"system=\"pdq\"", SpoolerSystem::kPdq},
               {"system=\"GNU\"", SpoolerSystem::kGnu},
               {"system=\"aix\"", SpoolerSystem::kNone},
               {"system=\"\"", SpoolerSystem::kNone},
               {"", SpoolerSystem::kNone}};
  for (const Case& c : cases) {
    Reset();
    TestBackEnd().calls.clear();
    StderrCapture capture;
    // The body holds a debug option and a printer so that any later step would leave a trace: a
    // set debug flag, a global option, a FindQueue call or a list entry.
    EXPECT_FALSE(Load(c.attributes, "<option name=\"debug\" value=\"yes\"/><printer queue=\"lp\" ppd=\"x.ppd\"/>").ok())
        << c.attributes;
    // Compared as a whole, so the fatal line must be the only output on standard error.
    EXPECT_EQ(capture.Finish(), kFatalBackend) << c.attributes;
    EXPECT_EQ(ConfiguredSystem(context()), c.configured) << c.attributes;
    EXPECT_EQ(context().backend, nullptr);
    // Nothing after the selection ran.
    EXPECT_TRUE(TestBackEnd().calls.empty());
    EXPECT_EQ(PrinterCount(), 0);
    EXPECT_TRUE(context().globalOptions.empty());
    EXPECT_FALSE(IsDebug());
    // The fatal line goes straight to standard error; the reporter passed to LoadConfig does not
    // see it.
    EXPECT_TRUE(ReportedMessages().empty());
  }
}

TEST_F(ConfigTest, UnparsableDocumentIsReportedUntranslated) {
  std::string broken = root_.Path("broken.cfg");
  // The printer element is still open when the root element closes, which makes the text malformed
  // XML. The missing file takes the same path and gives the same message.
  WriteFile(broken, "<orvex system=\"cups\"><printer></orvex>");
  std::string missing = root_.Path("missing.cfg");
  for (const std::string& path : {broken, missing}) {
    Reset();
    ReportedMessages().clear();
    // Holds back whatever the XML parser itself prints on standard error. The text is dropped,
    // since only the reporter's message is under test.
    StderrCapture parser_noise;
    EXPECT_FALSE(LoadConfig(context(), path.c_str(), test::CollectReport).ok());
    parser_noise.Finish();
    ASSERT_EQ(ReportedMessages().size(), 1u);
    EXPECT_EQ(ReportedMessages()[0], "Failed to parse XML file: " + path);
    // No document is kept, so everything read from one falls back: no root directory, and kNone as
    // the system.
    EXPECT_EQ(context().config, nullptr);
    EXPECT_EQ(context().backend, nullptr);
    EXPECT_EQ(RootDir(context()), nullptr);
    EXPECT_EQ(ConfiguredSystem(context()), SpoolerSystem::kNone);
  }
}

// Start-up from a document in memory does what it does from the file, but
// installs no handler or reporter and leaves the document without a file to
// be saved to.
TEST_F(ConfigTest, DocumentFromTextStartsUpAsFromItsFile) {
  StderrCapture parser_noise;
  // Malformed text and empty text both give null, not a document without content.
  EXPECT_EQ(ParseConfigText("<orvex system=\"cups\"><printer></orvex>"), nullptr);
  EXPECT_EQ(ParseConfigText(""), nullptr);
  parser_noise.Finish();

  // Only "lp" is known, so "gone" is looked up but gets no entry, which leaves one printer out of
  // two.
  backend_.Know("lp");
  struct sigaction before;
  sigaction(SIGSEGV, nullptr, &before);
  // The document is put into the context directly, bypassing LoadConfig, so the context has no
  // path to write to.
  context().config = ParseConfigText(Document("system=\"bsd\"",
                                              "<option name=\"server\" value=\"a\"/>\n"
                                              "<printer queue=\"lp\" ppd=\"lp.ppd\"/>\n"
                                              "<printer queue=\"gone\" ppd=\"g.ppd\"/>\n"));
  ASSERT_NE(context().config, nullptr);
  EXPECT_TRUE(StartFromDocument(context()).ok());
  EXPECT_TRUE(context().ready);
  EXPECT_EQ(TestBackEnd().calls,
            (std::vector<std::string>{"SetOption server", "Init", "FindQueue lp", "FindQueue gone"}));
  EXPECT_EQ(PrinterCount(), 1);
  EXPECT_EQ(RootDir(context()), root_.path());
  EXPECT_FALSE(context().configWritable);
  // Although "gone" was dropped from the printers, the document does not count as modified,
  // because there is no writable file behind it.
  EXPECT_FALSE(context().configModified);
  EXPECT_TRUE(context().configPath.empty());
  struct sigaction after;
  sigaction(SIGSEGV, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  // This is the reporter that Reset left in place; start-up from text must not replace it.
  EXPECT_EQ(CurrentReporter(), ReportToStderr);
}

TEST_F(ConfigTest, ReporterIsInstalledFirstAndDefaultsToStandardError) {
  WriteFile(ConfigPath(), Document("system=\"cups\"", ""));
  EXPECT_TRUE(LoadConfig(context(), ConfigPath().c_str(), nullptr).ok());
  EXPECT_EQ(CurrentReporter(), ReportToStderr);
  Reset();
  // The document is missing, so loading stops at the parse. The reporter is nevertheless the one
  // passed in, which shows that it is installed before the file is read.
  StderrCapture parser_noise;
  EXPECT_FALSE(LoadConfig(context(), root_.Path("none.cfg").c_str(), test::CollectReport).ok());
  EXPECT_EQ(CurrentReporter(), test::CollectReport);
}

TEST_F(ConfigTest, BackendGetsOptionsThenInitThenQueueLookups) {
  backend_.Know("lp");
  // Options and printers alternate in the document on purpose. "port" stands after the printer
  // "lp", yet it must reach the backend before Init, and the first queue lookup must wait until
  // Init has run.
  EXPECT_TRUE(Load("system=\"lprng\"",
                   "<option name=\"server\" value=\"a\"/>\n"
                   "<printer queue=\"lp\" ppd=\"lp.ppd\"/>\n"
                   "<option name=\"port\" value=\"631\"/>\n"
                   "<printer queue=\"other\" ppd=\"other.ppd\"/>\n")
                  .ok());
  EXPECT_EQ(TestBackEnd().calls,
            (std::vector<std::string>{"SetOption server", "SetOption port", "Init", "FindQueue lp",
                                      "FindQueue other"}));
  EXPECT_EQ(RootDir(context()), root_.path());
  EXPECT_EQ(context().configWritable, 1);
  EXPECT_TRUE(CatalogueReady());
}

TEST_F(ConfigTest, FailedInitStillBuildsThePrinters) {
  backend_.Know("lp");
  // Zero is the test backend's failure result. It makes LoadConfig return a failed status but does
  // not cut start-up short: the printer is still built, and the debug option behind it still takes
  // effect.
  TestBackEnd().initResult = 0;
  EXPECT_FALSE(
      Load("system=\"cups\"", "<printer queue=\"lp\" ppd=\"lp.ppd\"/><option name=\"debug\" value=\"1\"/>").ok());
  EXPECT_EQ(PrinterCount(), 1);
  EXPECT_NE(FindPrinter(context(), "lp"), nullptr);
  EXPECT_TRUE(IsDebug());
}

// The last option named exactly "debug" decides, even when it has no value: "yes" followed by a
// debug option without a value gives false. "Debug" is a different name and is ignored.
TEST_F(ConfigTest, DebugFollowsTheLastDebugOption) {
  struct Case {
    const char* options;
    bool debug;
  } cases[] = {
      {"<option name=\"debug\" value=\"Yes\"/>", true},
      {"<option name=\"debug\" value=\"1\"/>", true},
      {"<option name=\"debug\" value=\"true\"/>", true},
      {"<option name=\"debug\" value=\"T\"/>", true},
      {"<option name=\"debug\" value=\"no\"/>", false},
      {"<option name=\"debug\" value=\"0\"/>", false},
      {"<option name=\"debug\" value=\"off\"/>", false},
      {"<option name=\"debug\" value=\"\"/>", false},
      {"<option name=\"debug\"/>", false},
      {"<option name=\"Debug\" value=\"yes\"/>", false},
      {"", false},
      {"<option name=\"debug\" value=\"no\"/><option name=\"debug\" value=\"yes\"/>", true},
      {"<option name=\"debug\" value=\"yes\"/><option name=\"debug\" value=\"no\"/>", false},
      {"<option name=\"debug\" value=\"yes\"/><option name=\"debug\"/>", false},
  };
  for (const Case& c : cases) {
    // Reset also clears the process-wide debug flag; otherwise a row expecting false could see the
    // true of the row before.
    Reset();
    EXPECT_TRUE(Load("system=\"cups\"", c.options).ok());
    EXPECT_EQ(IsDebug(), c.debug) << c.options;
  }
}

// Only 1, y, Y, t and T as the first character give true among these rows. Hence "on" is false
// although "yes" is true, and " yes" is false because leading blanks are not skipped. Null and
// empty text are accepted and mean false.
TEST(IsTrueSetting, FirstCharacterDecides) {
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {{nullptr, false}, {"", false},    {"1", true},   {"y", true},     {"Y", true},
               {"t", true},      {"T", true},    {"yes", true}, {"true", true},  {"0", false},
               {"no", false},    {"off", false}, {"on", false}, {" yes", false}, {"x1", false}};
  for (const Case& c : cases) EXPECT_EQ(IsTrueSetting(c.text), c.expected) << (c.text ? c.text : "(null)");
}

TEST_F(ConfigTest, GlobalOptionFindsTheLastOfExactlyThatName) {
  EXPECT_TRUE(Load("system=\"cups\"",
                   "<option name=\"server\" value=\"first\"/>"
                   "<option name=\"server\" value=\"second\"/>"
                   "<option name=\"user\"/>")
                  .ok());
  EXPECT_STREQ(GlobalOption(context(), "server"), "second");
  EXPECT_EQ(GlobalOption(context(), "Server"), nullptr);
  // An option present without a value gives null, just like an absent one, so a caller cannot tell
  // the two apart here.
  EXPECT_EQ(GlobalOption(context(), "user"), nullptr);
  EXPECT_EQ(GlobalOption(context(), "absent"), nullptr);
}

TEST_F(ConfigTest, ConfigurationOthersOwnIsNotWritable) {
  // Root may write anything, so the child checks as nobody; a user who is
  // not root gets a file without write permission instead.
  const bool root = geteuid() == 0;
  // As root the file stays root's own with 0644, which nobody can read but not write. Otherwise
  // 0444 withholds write permission even from the owner.
  WriteFile(ConfigPath(), Document("system=\"cups\"", ""), root ? 0644 : 0444);
  // The child running as nobody has to pass through this directory to reach the file.
  chmod(root_.path().c_str(), 0755);
  // The child reports through its exit status: 2 means the load failed, 3 means the file was
  // wrongly taken as writable.
  int status = RunInChild(
      [&] {
        if (!LoadConfig(context(), ConfigPath().c_str(), test::CollectReport).ok()) return 2;
        return context().configWritable == 0 ? 0 : 3;
      },
      ChildEnd::kNoExitHandlers, root);
  EXPECT_EQ(status, 0);
}

// Closing the context is what writes the document back, and only after a
// successful start-up.
class CloseContextTest : public ConfigTest {
 protected:
  // The base SetUp comes first because it creates the context and clears the records. The document
  // is only written here; each case loads it itself, after setting the backend result it needs.
  void SetUp() override {
    ConfigTest::SetUp();
    backend_.Know("lp");
    WriteFile(ConfigPath(), Document("system=\"cups\"",
                                     "<printer queue=\"lp\" ppd=\"lp.ppd\"/><printer queue=\"gone\" ppd=\"g.ppd\"/>"));
  }
};

TEST_F(CloseContextTest, SavesAfterASuccessfulStartUp) {
  EXPECT_TRUE(LoadConfig(context(), ConfigPath().c_str(), test::CollectReport).ok());
  // Dropping the unknown queue "gone" is the change that makes the document due for saving.
  EXPECT_TRUE(context().configModified);
  CloseContext(context());
  std::string saved = ReadFile(ConfigPath());
  EXPECT_NE(saved.find("queue=\"lp\""), std::string::npos) << saved;
  EXPECT_EQ(saved.find("queue=\"gone\""), std::string::npos) << saved;
  EXPECT_EQ(TestBackEnd().calls.back(), "Finalize");
}

TEST_F(CloseContextTest, NothingIsSavedAfterAFailedInit) {
  TestBackEnd().initResult = 0;
  EXPECT_FALSE(LoadConfig(context(), ConfigPath().c_str(), test::CollectReport).ok());
  CloseContext(context());
  // "gone" is still in the file although start-up dropped it from the printers, so closing did not
  // write the document back.
  EXPECT_NE(ReadFile(ConfigPath()).find("queue=\"gone\""), std::string::npos);
}

TEST_F(CloseContextTest, ClosingTwiceWritesBackOnce) {
  ASSERT_TRUE(LoadConfig(context(), ConfigPath().c_str(), test::CollectReport).ok());
  CloseContext(context());
  const std::string saved = ReadFile(ConfigPath());
  const size_t calls = TestBackEnd().calls.size();
  // The trailing comment marks the file after the first close. A second write would replace the
  // file and lose the mark, and an unchanged call count shows that the backend is not finalized
  // again either.
  WriteFile(ConfigPath(), saved + "<!-- edited since -->\n");
  CloseContext(context());
  EXPECT_EQ(ReadFile(ConfigPath()), saved + "<!-- edited since -->\n");
  EXPECT_EQ(TestBackEnd().calls.size(), calls);
}

// A program's context comes from AppContext::Load, ready or not at all. The
// failure is the line start-up reported, with its kind; the context that
// failed is gone without writing back the printer it dropped.
TEST_F(CloseContextTest, LoadGivesAReadyContextOrWhyNot) {
  const std::string document = ReadFile(ConfigPath());
  const std::string missing = root_.Path("missing.cfg");
  struct Case {
    const char* what;
    std::string path;
    std::string system;  // replaces "cups"
    // Result of the test backend's Init; 0 makes it fail. That failure is worth another try
    // (TryLater), while the other two failures are permanent (Never).
    int initResult;
    Status expected;
    // On standard error, where the printers' PPD warnings go too.
    bool printsFatal;
    // Empty means that the reporter's messages are not checked for this row.
    std::string reported;  // to the reporter, the last line
  } cases[] = {
      {"ready", ConfigPath(), "cups", 1, Status::Ok(), false, ""},
      {"Init fails", ConfigPath(), "cups", 0, Status::TryLater("The printing system backend could not be initialised"),
       false, ""},
      {"no backend for the system", ConfigPath(), "gnu", 1,
       Status::Never("FATAL: Could not configure the printing system backend!"), true, ""},
      {"no document", missing, "cups", 1, Status::Never("Failed to parse XML file: " + missing), false,
       "Failed to parse XML file: " + missing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestBackEnd().calls.clear();
    TestBackEnd().initResult = c.initResult;
    ReportedMessages().clear();
    std::string text = document;
    // 13 is the length of system="cups" with its quotes: 6 for the name, 1 for the equals sign, 6
    // for the quoted value.
    text.replace(text.find("system=\"cups\""), 13, "system=\"" + c.system + "\"");
    // Written anew for every row, because closing the ready context rewrites the file without
    // "gone".
    WriteFile(ConfigPath(), text);

    StderrCapture capture;
    auto loaded =
        AppContext::Load(c.path.c_str(), test::CollectReport,
                         {.paths = SystemPaths(), .backends = test::TestBackEnds(), .modelQueue = std::string("lp")});
    const std::string printed = capture.Finish();
    EXPECT_EQ(loaded.status(), c.expected) << loaded.status().message();
    EXPECT_EQ(printed.find(kFatalBackend) != std::string::npos, c.printsFatal) << printed;
    if (!c.reported.empty()) {
      ASSERT_FALSE(ReportedMessages().empty());
      EXPECT_EQ(ReportedMessages().back(), c.reported);
    }
    // A failed Load hands out no context, so there is nothing to close and only the untouched file
    // is left to check.
    if (!loaded.ok()) {
      EXPECT_EQ(ReadFile(ConfigPath()), text);
      continue;
    }
    // The first star gives the owner of the context, the second the context itself. The name hides
    // the fixture's context(), which took no part in this load.
    AppContext& context = **loaded;
    EXPECT_TRUE(context.ready);
    EXPECT_EQ(context.modelQueue, "lp");
    EXPECT_EQ(context.configPath, ConfigPath());
    ASSERT_NE(context.backend, nullptr);
    EXPECT_EQ(context.backend->id(), kCupsBackEnd);
    CloseContext(context);
    EXPECT_EQ(ReadFile(ConfigPath()).find("queue=\"gone\""), std::string::npos);
    EXPECT_EQ(TestBackEnd().calls.back(), "Finalize");
  }
}

// A real fault, not a raised signal: a read from a page without access.
void Crash() {
  // PROT_NONE denies any access to the page, so the store below faults. The volatile pointer keeps
  // the compiler from dropping a store whose result nobody reads.
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile char*>(page) = 1;
}

TEST_F(ConfigTest, SegmentationFaultEndsWith111AfterMessageAndStackDump) {
  WriteFile(ConfigPath(), Document("system=\"cups\"", ""));
  // The statement runs in a child process, so the crash does not end the test program. The code is
  // 100 plus the signal number, 11 for SIGSEGV. The pattern is anchored at the start, so nothing
  // may be printed before the message, and it demands a blank line and a tab where the dump
  // begins.
  EXPECT_EXIT(
      {
        InstallFatalSignalHandlers();
        static_cast<void>(LoadConfig(context(), ConfigPath().c_str(), test::CollectReport));
        Crash();
      },
      ::testing::ExitedWithCode(111),
      "^Caught fatal signal 11!! Aborting\\.\nProcess [0-9]+ Stack dump:\n\n\t");
}

TEST_F(ConfigTest, EveryFatalSignalEndsWithOneHundredPlusItsNumber) {
  WriteFile(ConfigPath(), Document("system=\"cups\"", ""));
  // SIGABRT, number 6, must end with 106, and SIGFPE, number 8, with 108. ExitedWithCode accepts
  // only a regular exit, so a process killed by the signal itself does not pass.
  for (int signal : {SIGABRT, SIGSEGV, SIGILL, SIGBUS, SIGFPE}) {
    std::string expected = "^Caught fatal signal " + std::to_string(signal) + "!! Aborting\\.\nProcess [0-9]+ Stack dump:";
    EXPECT_EXIT(
        {
          InstallFatalSignalHandlers();
          static_cast<void>(LoadConfig(context(), ConfigPath().c_str(), test::CollectReport));
          raise(signal);
        },
        ::testing::ExitedWithCode(100 + signal), expected)
        << "signal " << signal;
  }
}

TEST_F(ConfigTest, FatalSignalRunsNoExitHandler) {
  backend_.Know("lp");
  // Loading drops "gone" and so leaves a change waiting to be saved. If the dying process closed
  // its context, the file would differ from this text.
  const std::string document =
      Document("system=\"cups\"", "<printer queue=\"lp\" ppd=\"lp.ppd\"/><printer queue=\"gone\" ppd=\"g.ppd\"/>");
  WriteFile(ConfigPath(), document);
  int status = RunInChild([&] {
    InstallFatalSignalHandlers();
    if (!LoadConfig(context(), ConfigPath().c_str(), test::CollectReport).ok()) return 2;
    // Keeps the message and the stack dump out of the test's own output.
    StderrCapture quiet;
    raise(SIGSEGV);
    // Reached only if the handler returned; 0 then fails the comparison with 111.
    return 0;
  });
  EXPECT_EQ(status, 111);
  EXPECT_EQ(ReadFile(ConfigPath()), document);
}

TEST_F(ConfigTest, InstalledSegvHandlerWorksWithoutStartUp) {
  EXPECT_EXIT(
      {
        InstallSignal(SIGSEGV, OnFatalSignal);
        Crash();
      },
      ::testing::ExitedWithCode(111), "Caught fatal signal 11!! Aborting\\.\nProcess [0-9]+ Stack dump:\n\n");
}

}  // namespace
}  // namespace orvex
