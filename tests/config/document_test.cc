/*
 * Checks what start-up makes of the options and printers in a document, and when and how a changed
 * document goes back to its file. Most cases load a text and compare the context's lists, the
 * settings in the queue records and the calls and options the test backend recorded. A printer on
 * a queue the backend does not know is the usual trigger for saving: dropping it sets
 * configModified, and SaveConfig or CloseContext then rewrites the file that was read. SaveTest
 * keeps that file in a second directory, apart from the root. Cases that depend on file
 * permissions run in a child process, as nobody when the tests run as root.
 */
#include "config/document.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/context.h"
#include "tests/config/config_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace orvex {
namespace {

using test::ChildEnd;
using test::ConfigTest;
using test::ReadFile;
using test::ReportedMessages;
using test::RunInChild;
using test::TempDir;
using test::TestBackEnd;
using test::TestQueue;
using test::WriteFile;

using Options = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Keeps the order of the list, since the cases check that order as well as the names.
std::vector<std::string> PrinterQueues(AppContext& context) {
  std::vector<std::string> queues;
  for (PrinterEntry& entry : context.printers) queues.push_back(entry.queue);
  return queues;
}

// Names in `dir` other than the ones given.
std::vector<std::string> OtherFiles(const std::string& dir, const std::vector<std::string>& known) {
  std::vector<std::string> others;
  DIR* listing = opendir(dir.c_str());
  // A directory that cannot be opened also gives an empty result. Empty therefore means "nothing
  // left over" only while the directory exists.
  if (!listing) return others;
  while (struct dirent* entry = readdir(listing)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool is_known = false;
    for (const std::string& k : known) is_known = is_known || k == name;
    if (!is_known) others.push_back(name);
  }
  closedir(listing);
  return others;
}

// Only lower-case option elements directly under the root count, and only with a name. The
// nameless one, the two in other case and those inside a printer or group must not show up.
TEST_F(ConfigTest, GlobalOptionsReachTheBackendInDocumentOrder) {
  EXPECT_TRUE(Load("system=\"cups\"",
                   "<option name=\"server\" value=\"print.example\"/>\n"
                   "<option value=\"nameless\"/>\n"
                   "<option name=\"user\"/>\n"
                   "<Option name=\"upper\" value=\"1\"/>\n"
                   "<OPTION name=\"caps\" value=\"1\"/>\n"
                   "<printer queue=\"lp\" ppd=\"lp.ppd\"><option name=\"inner\" value=\"1\"/></printer>\n"
                   "<group><option name=\"nested\" value=\"1\"/></group>\n"
                   "<option name=\"empty\" value=\"\"/>\n")
                  .ok());
  // A missing value and an empty one stay distinct on the way to the backend: "user" arrives
  // without a value, "empty" with an empty string.
  EXPECT_EQ(TestBackEnd().options, (Options{{"server", "print.example"}, {"user", std::nullopt}, {"empty", ""}}));
  std::vector<std::string> names;
  for (const OptionEntry& entry : context().globalOptions) names.push_back(entry.name);
  // The context's own list runs newest first, the reverse of the order in which the backend
  // received the options.
  EXPECT_EQ(names, (std::vector<std::string>{"empty", "user", "server"}));
}

TEST_F(ConfigTest, PrinterListHoldsKnownQueuesNewestFirst) {
  backend_.Know("first");
  backend_.Know("second");
  backend_.Know("third");
  // Of six elements three become printers. "unknown" is refused by the backend, the upper-case one
  // is ignored, and the one without a queue is passed over without a lookup. "third" has no ppd
  // attribute and is a printer all the same.
  EXPECT_TRUE(Load("system=\"bsd\"",
                   "<printer queue=\"first\" ppd=\"ppd/first.ppd\"/>\n"
                   "<printer queue=\"unknown\" ppd=\"ppd/u.ppd\"/>\n"
                   "<Printer queue=\"second\" ppd=\"ppd/s.ppd\"/>\n"
                   "<printer queue=\"second\" ppd=\"/abs/second.ppd\" connection=\"socket\"/>\n"
                   "<printer ppd=\"ppd/no-queue.ppd\"/>\n"
                   "<printer queue=\"third\"/>\n")
                  .ok());
  EXPECT_EQ(PrinterQueues(context()), (std::vector<std::string>{"third", "second", "first"}));
  EXPECT_EQ(PrinterCount(), 3);
  // The upper-case element is no printer: the backend was never asked.
  EXPECT_EQ(TestBackEnd().calls, (std::vector<std::string>{"Init", "FindQueue first", "FindQueue unknown",
                                                           "FindQueue second", "FindQueue third"}));

  PrinterEntry* first = FindPrinter(context(), "first");
  PrinterEntry* second = FindPrinter(context(), "second");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // A relative ppd attribute is resolved against the document's root directory; an absolute one,
  // as for "second", is taken as it stands.
  EXPECT_EQ(first->ppdPath, root_.path() + "/ppd/first.ppd");
  EXPECT_EQ(second->ppdPath, "/abs/second.ppd");
  EXPECT_STREQ(PrinterAttr(second, "connection"), "socket");
  EXPECT_EQ(PrinterAttr(first, "connection"), nullptr);
  EXPECT_STREQ(PrinterAttr(first, "queue"), "first");
  // Compares pointers: the entry refers to the backend's own queue record and not to a copy.
  EXPECT_EQ(first->queueRecord, TestBackEnd().queues[0].get());

  // None of the PPD files exists: each printer stays without one.
  EXPECT_EQ(PrinterPpd(first), nullptr);
  // One warning for each printer, in document order although the list is reversed. They come from
  // start-up, and asking for the PPD of "first" above adds no second one.
  EXPECT_EQ(ReportedMessages(), (std::vector<std::string>{"Warning: Unable to load PPD file for printer first",
                                                          "Warning: Unable to load PPD file for printer second",
                                                          "Warning: Unable to load PPD file for printer third"}));
}

TEST_F(ConfigTest, SavedOptionsOfAPrinterWithoutPpdAreNotApplied) {
  backend_.Know("lp");
  EXPECT_TRUE(Load("system=\"cups\"",
                   "<printer queue=\"lp\" ppd=\"missing.ppd\">"
                   "<option name=\"media\" value=\"A4\"/><OPTION name=\"copies\" value=\"2\"/>"
                   "</printer>")
                  .ok());
  PrinterEntry* lp = FindPrinter(context(), "lp");
  ASSERT_NE(lp, nullptr);
  // The saved options stay in the document; without a PPD none of them is carried over into the
  // queue record.
  EXPECT_TRUE(lp->queueRecord->options.empty());
  EXPECT_EQ(QueueOption(lp, "media"), nullptr);
}

// Start-up for one queue asks no spooler and builds that queue's printers
// alone, each as the full start-up builds it; the printers of the queue
// share its saved settings, as they share a spooler's queue record.
TEST_F(ConfigTest, StartForQueueBuildsThatQueuesPrintersWithoutABackEnd) {
  // Two options with a default and one alternative each, so a setting that was applied can be told
  // from a default: Letter or A4, Tray1 or Tray2.
  WriteFile(root_.Path("lp.ppd"),
            "*PPD-Adobe: \"4.3\"\n*NickName: \"Queue Test\"\n"
            "*OpenUI *PageSize: PickOne\n*DefaultPageSize: Letter\n"
            "*PageSize Letter: \"letter\"\n*PageSize A4: \"a4\"\n*CloseUI: *PageSize\n"
            "*OpenUI *InputSlot: PickOne\n*DefaultInputSlot: Tray1\n"
            "*InputSlot Tray1: \"t1\"\n*InputSlot Tray2: \"t2\"\n*CloseUI: *InputSlot\n");
  // Two printers share the queue "lp", each with its own saved options. "other" and "LP" must be
  // left out of a start for "lp", the second of them differing only in case.
  const std::string body =
      "<option name=\"server\" value=\"print.example\"/>\n"
      "<printer queue=\"lp\" ppd=\"lp.ppd\"><option name=\"PageSize\" value=\"A4\"/>"
      "<option name=\"number-up\" value=\"2\"/></printer>\n"
      "<printer queue=\"other\" ppd=\"lp.ppd\"/>\n<printer queue=\"LP\" ppd=\"lp.ppd\"/>\n"
      "<printer queue=\"lp\" ppd=\"lp.ppd\"><option name=\"media\" value=\"Tray2\"/>"
      "<option name=\"page-set\" value=\"odd\"/></printer>\n";
  // What each printer on lp is after a full start-up.
  auto view = [](PrinterEntry* entry) {
    // Flattens a printer into "name=value" strings, with "(none)" for an unset option, so that
    // printers of two different contexts can be compared by value.
    std::vector<std::string> facts;
    for (const char* name : {"PageSize", "InputSlot", "number-up", "page-set", "media"}) {
      const char* value = PrinterOption(entry, name);
      facts.push_back(std::string(name) + "=" + (value ? value : "(none)"));
    }
    return facts;
  };
  backend_.Know("lp");
  backend_.Know("other");
  backend_.Know("LP");
  // The full start-up provides the reference that the start for one queue has to match.
  ASSERT_TRUE(Load("system=\"bsd\"", body).ok());
  std::vector<std::vector<std::string>> full;
  for (PrinterEntry& entry : context().printers) {
    if (entry.queue == "lp") full.push_back(view(&entry));
  }
  ASSERT_EQ(full.size(), 2u);
  // The list runs newest first, so this is the later "lp" element. Its own media=Tray2 selects the
  // InputSlot. number-up=2 was saved on the other element and arrives through the shared queue
  // settings. PageSize stays at Letter, since A4 was applied to the other printer alone.
  EXPECT_EQ(full[0], (std::vector<std::string>{"PageSize=Letter", "InputSlot=Tray2", "number-up=2", "page-set=odd",
                                                "media=Tray2"}));

  // Discards the fully started context. The file on disk is still the one Load wrote, so both ways
  // start from the same document.
  Reset();
  TestBackEnd().calls.clear();
  ASSERT_TRUE(ReadConfig(context(), ConfigPath().c_str(), test::CollectReport).ok());
  ASSERT_TRUE(StartForQueue(context(), "lp").ok());
  EXPECT_EQ(context().backend, nullptr);
  EXPECT_TRUE(TestBackEnd().calls.empty());
  // A start for one queue does not count as a complete start-up.
  EXPECT_FALSE(context().ready);
  EXPECT_STREQ(GlobalOption(context(), "server"), "print.example");
  EXPECT_EQ(PrinterQueues(context()), (std::vector<std::string>{"lp", "lp"}));
  std::vector<std::vector<std::string>> alone;
  for (PrinterEntry& entry : context().printers) alone.push_back(view(&entry));
  EXPECT_EQ(alone, full);
  // With two printers on the queue, the lookup gives the front of the list, which is the one later
  // in the document. It works here without any backend.
  EXPECT_EQ(FindPrinter(context(), "lp"), &context().printers.front());
  EXPECT_EQ(FindPrinter(context(), "LP"), nullptr);
  EXPECT_EQ(FindPrinter(context(), "other"), nullptr);

  // A document that names no system the package serves is refused, as
  // start-up refuses it.
  Reset();
  WriteFile(ConfigPath(), Document("system=\"gnu\"", body));
  // Reading the document succeeds, because the system is judged only when StartForQueue runs.
  ASSERT_TRUE(ReadConfig(context(), ConfigPath().c_str(), test::CollectReport).ok());
  EXPECT_FALSE(StartForQueue(context(), "lp").ok());
  EXPECT_EQ(PrinterCount(), 0);
}

TEST_F(ConfigTest, LookupsGoThroughTheBackend) {
  // "lj" and "office" are aliases of "laser". The document mentions only the main name, so finding
  // the printer by an alias depends on the backend's answer.
  backend_.Know("laser", {"lj", "office"});
  backend_.Know("ink");
  EXPECT_TRUE(
      Load("system=\"cups\"", "<printer queue=\"laser\" ppd=\"l.ppd\"/><printer queue=\"ink\" ppd=\"i.ppd\"/>").ok());
  PrinterEntry* laser = FindPrinter(context(), "laser");
  ASSERT_NE(laser, nullptr);
  // The backend decides what answers to a name, aliases included.
  EXPECT_EQ(FindPrinter(context(), "office"), laser);
  EXPECT_EQ(FindPrinter(context(), "lj"), laser);
  EXPECT_EQ(FindPrinter(context(), "Laser"), nullptr);
  EXPECT_EQ(FindPrinter(context(), "nowhere"), nullptr);
  EXPECT_EQ(FindPrinter(context(), nullptr), nullptr);

  OptionListAdd(&laser->queueRecord->options, "media", "A4");
  // The same name added a second time: lookups must return the later value, Letter.
  OptionListAdd(&laser->queueRecord->options, "media", "Letter");
  EXPECT_STREQ(QueueOption(laser, "media"), "Letter");
  // This printer has no PPD, so PrinterOption answers from the queue's settings and gives null
  // when the queue has none.
  EXPECT_STREQ(PrinterOption(laser, "media"), "Letter");
  EXPECT_EQ(QueueOption(laser, "Media"), nullptr);
  EXPECT_EQ(PrinterOption(laser, "copies"), nullptr);

  EXPECT_EQ(QueueOption(nullptr, "media"), nullptr);
  EXPECT_EQ(PrinterOption(nullptr, "media"), nullptr);
  EXPECT_EQ(PrinterAttr(nullptr, "queue"), nullptr);
  EXPECT_EQ(PrinterRecord(nullptr), nullptr);
  EXPECT_EQ(PrinterRecord(laser), laser->queueRecord);
  EXPECT_STREQ(PrinterQueue(nullptr), "<none>");
  EXPECT_STREQ(PrinterQueue(laser), "laser");
  EXPECT_EQ(PrinterPpd(nullptr), nullptr);
}

TEST_F(ConfigTest, UnknownQueueIsDroppedFromAWritableFileAtExit) {
  backend_.Know("lp");
  // Three fates in one document: "lp" is kept with its options, "gone" is removed, and the element
  // without a queue stays in the file although no printer was built from it.
  ASSERT_TRUE(Load("system=\"cups\"",
                   "<printer queue=\"lp\" ppd=\"lp.ppd\"><option name=\"media\" value=\"A4\"/></printer>"
                   "<printer queue=\"gone\" ppd=\"gone.ppd\"/><printer ppd=\"kept-without-queue.ppd\"/>",
                   0640)
                  .ok());
  if (geteuid() == 0) {
    // Different numbers for user and group, so that an exchange of the two would show. Changing
    // the owner takes root, hence the condition; otherwise the file keeps the owner it was created
    // with.
    ASSERT_EQ(chown(ConfigPath().c_str(), 1, 2), 0);
    // As if the file had belonged to them when the job read it.
    context().configStamp = FileStamp::Of(ConfigPath());
  }
  struct stat before {};
  ASSERT_EQ(stat(ConfigPath().c_str(), &before), 0);
  EXPECT_EQ(context().configModified, 1);

  CloseContext(context());
  EXPECT_EQ(context().configModified, 0);
  EXPECT_EQ(context().backend, nullptr);
  EXPECT_EQ(TestBackEnd().calls.back(), "Finalize");

  std::string saved = ReadFile(ConfigPath());
  EXPECT_NE(saved.find("queue=\"lp\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("name=\"media\" value=\"A4\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("kept-without-queue.ppd"), std::string::npos) << saved;
  // Matches the queue name as well as gone.ppd, so the whole element must have disappeared.
  EXPECT_EQ(saved.find("gone"), std::string::npos) << saved;

  struct stat after {};
  ASSERT_EQ(stat(ConfigPath().c_str(), &after), 0);
  // The mask drops the file type and keeps the permission bits. The rewritten file must have 0640
  // again, not a default mode.
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  // Also proves that no temporary file stays behind in the directory.
  EXPECT_EQ(OtherFiles(root_.path(), {"orvexprint.cfg"}), std::vector<std::string>{});
}

TEST_F(ConfigTest, DocumentIsNotRewrittenWithoutCause) {
  struct Case {
    const char* what;
    std::vector<std::string> known;
  } cases[] = {
      {"every queue known", {"lp", "other"}},
      // A spooler that could not list its queues must not erase every
      // printer's saved settings.
      {"no queue known at all", {}},
  };
  for (const Case& c : cases) {
    Reset();
    // The known queues belong to the test backend and survive Reset, so the first row's names
    // would otherwise still be known in the second.
    TestBackEnd().known.clear();
    for (const std::string& name : c.known) backend_.Know(name);
    const std::string document = Document(
        "system=\"cups\"", "<printer queue=\"lp\" ppd=\"lp.ppd\"/><printer queue=\"other\" ppd=\"o.ppd\"/>");
    WriteFile(ConfigPath(), document);
    ASSERT_TRUE(LoadConfig(context(), ConfigPath().c_str(), test::CollectReport).ok());
    // In the second row both printers lack a queue, yet the document must not be marked as
    // modified. Dropping is recorded only when at least one queue was recognised.
    EXPECT_EQ(context().configModified, 0) << c.what;
    CloseContext(context());
    // Compares the full text, so even a rewrite that changed nothing but the formatting would
    // fail.
    EXPECT_EQ(ReadFile(ConfigPath()), document) << c.what;
  }
}

TEST_F(ConfigTest, ReadOnlyFileKeepsItsUnknownQueues) {
  backend_.Know("lp");
  const bool root = geteuid() == 0;
  const std::string document =
      Document("system=\"cups\"", "<printer queue=\"lp\" ppd=\"lp.ppd\"/><printer queue=\"gone\" ppd=\"g.ppd\"/>");
  WriteFile(ConfigPath(), document, root ? 0644 : 0444);
  // The directory is open to everybody, so a new file could be put in place of the old one. What
  // must hold the save back is the missing write permission on the file itself.
  chmod(root_.path().c_str(), 0777);
  int status = RunInChild(
      [&] {
        if (!LoadConfig(context(), ConfigPath().c_str(), test::CollectReport).ok()) return 2;
        // The unknown queue is still left out of the printers in memory; only the document is not
        // marked for saving.
        if (PrinterCount() != 1 || context().configModified != 0) return 3;
        CloseContext(context());
        return 0;
      },
      ChildEnd::kNoExitHandlers, root);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(ConfigPath()), document);
}

// The document is read from a file outside the root directory, as
// /etc/orvexprint.cfg is, and written back to that file.
class SaveTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    backend_.Know("lp");
    // Set after the base SetUp and used by all cases in place of ConfigPath(), which in these
    // tests is only the place a save must not touch.
    read_path_ = elsewhere_.Path("read.cfg");
  }
  // Writes the document to read, naming the root; one printer is unknown.
  void PrepareDocument(mode_t mode = 0644) {
    WriteFile(read_path_,
              "<orvex root=\"" + root_.path() + "\" system=\"cups\"><printer queue=\"lp\" ppd=\"l.ppd\"/>"
              "<printer queue=\"gone\" ppd=\"g.ppd\"/></orvex>",
              mode);
  }
  Status LoadWithDroppedPrinter() {
    PrepareDocument();
    return Load();
  }
  // Loads the document; forgets the warnings about the missing PPD files.
  Status Load() {
    // Hides the fixture's Load, which would write the document to ConfigPath(). With the PPD
    // warnings forgotten, a case can compare the messages with exactly what the save reports.
    Status result = LoadConfig(context(), read_path_.c_str(), test::CollectReport);
    ReportedMessages().clear();
    return result;
  }
  TempDir elsewhere_;
  std::string read_path_;
};

TEST_F(SaveTest, LoadedFileIsRewrittenAndTheRootsCopyLeftAlone) {
  const std::string roots_copy = "<orvex other=\"1\"/>\n";
  // Occupies the path in the root directory. If the save chose its target from the root attribute
  // instead of the path that was read, this text would be replaced.
  WriteFile(ConfigPath(), roots_copy);
  PrepareDocument(0640);
  ASSERT_TRUE(Load().ok());
  // Called directly, without closing the context, so the cleared flag and the messages can be
  // examined while the context is still in use.
  SaveConfig(context());
  EXPECT_EQ(context().configModified, 0);
  EXPECT_TRUE(ReportedMessages().empty());
  const std::string saved = ReadFile(read_path_);
  EXPECT_EQ(saved.find("gone"), std::string::npos) << saved;
  EXPECT_NE(saved.find("queue=\"lp\""), std::string::npos) << saved;
  struct stat info {};
  ASSERT_EQ(stat(read_path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFile(ConfigPath()), roots_copy);
  EXPECT_EQ(OtherFiles(elsewhere_.path(), {"read.cfg"}), std::vector<std::string>{});
}

TEST_F(SaveTest, FailedSaveReportsAndLeavesWhatWasThere) {
  struct Case {
    const char* what;
    bool directory_in_its_place;  // else its directory is gone
  } cases[] = {
      {"a directory took the file's place", true},
      {"the file's directory is gone", false},
  };
  for (const Case& c : cases) {
    Reset();
    ReportedMessages().clear();
    ASSERT_TRUE(LoadWithDroppedPrinter().ok()) << c.what;
    ASSERT_EQ(context().configModified, 1) << c.what;
    // The file goes away after loading, while the change is still waiting. The first row then puts
    // a directory where the file has to go, the second removes the directory that would hold it.
    std::filesystem::remove(read_path_);
    if (c.directory_in_its_place) {
      ASSERT_EQ(mkdir(read_path_.c_str(), 0755), 0);
    } else {
      ASSERT_EQ(rmdir(elsewhere_.path().c_str()), 0);
    }
    SaveConfig(context());
    EXPECT_EQ(ReportedMessages(), std::vector<std::string>{"Unable to save global configuration file."}) << c.what;
    // The change stays marked as unsaved after the failure and is not silently given up.
    EXPECT_EQ(context().configModified, 1) << c.what;
    if (c.directory_in_its_place) {
      // Looks for a temporary file left by the failed save. Only this row checks it, since in the
      // other the directory is gone and the listing would be empty in any case.
      EXPECT_EQ(OtherFiles(elsewhere_.path(), {"read.cfg"}), std::vector<std::string>{}) << c.what;
      rmdir(read_path_.c_str());
    } else {
      // Puts the directory back, because the next use of elsewhere_ expects it to exist.
      mkdir(elsewhere_.path().c_str(), 0700);
    }
    // A failed save must not fall back to writing a copy in the root directory.
    EXPECT_FALSE(std::filesystem::exists(ConfigPath())) << c.what;
  }
}

// Run as nobody: nobody may write the loaded file but not its directory,
// so it cannot be replaced.
TEST_F(SaveTest, UnwritableDirectoryKeepsTheOldFileIntact) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to prepare files for another user";
  chmod(root_.path().c_str(), 0755);
  // 0755 lets nobody enter the directory and read from it, but not create or rename files there.
  chmod(elsewhere_.path().c_str(), 0755);
  PrepareDocument();
  const std::string old_document = ReadFile(read_path_);
  // As owner nobody may write the file, so the load marks the dropped printer as a change to be
  // saved. Without this the save would have nothing to do and the case would prove nothing.
  ASSERT_EQ(chown(read_path_.c_str(), test::kNobodyUid, test::kNobodyGid), 0);
  int status = RunInChild(
      [&] {
        if (!Load().ok()) return 2;
        if (context().configModified != 1) return 3;
        // Writing into the file in place would be permitted here. The expected failure shows that
        // the save depends on creating a new file beside it.
        SaveConfig(context());
        if (ReportedMessages() != std::vector<std::string>{"Unable to save global configuration file."}) return 4;
        return context().configModified == 1 ? 0 : 5;
      },
      ChildEnd::kNoExitHandlers, true);
  EXPECT_EQ(status, 0);
  // The old text survives in full, not cut short by a write that was begun and abandoned.
  EXPECT_EQ(ReadFile(read_path_), old_document);
  EXPECT_EQ(OtherFiles(elsewhere_.path(), {"read.cfg"}), std::vector<std::string>{});
}

// A writer that cannot give the new file the old owner must not leave it
// readable by the old file's group and others, who are now other people.
TEST_F(SaveTest, NewFileIsNeverMoreReadableThanTheOldOne) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to prepare files for another user";
  chmod(root_.path().c_str(), 0755);
  // With the directory its own, nobody can create the new file and move it over root's old one.
  chown(elsewhere_.path().c_str(), test::kNobodyUid, test::kNobodyGid);
  // Mode 0666 lets nobody write a file that belongs to root, so the document counts as writable
  // and the save goes ahead.
  PrepareDocument(0666);
  int status = RunInChild(
      [&] {
        if (!Load().ok()) return 2;
        SaveConfig(context());
        return context().configModified == 0 ? 0 : 3;
      },
      ChildEnd::kNoExitHandlers, true);
  EXPECT_EQ(status, 0);
  struct stat info {};
  ASSERT_EQ(stat(read_path_.c_str(), &info), 0);
  // The new file belongs to the user who wrote it, since nobody cannot hand it to root.
  EXPECT_EQ(info.st_uid, test::kNobodyUid);
  // The mask 077 covers the group's and others' bits. The old 0666 has 066 among them, and none of
  // these may be carried over to the new file.
  EXPECT_EQ(info.st_mode & 077, 0u);
  EXPECT_EQ(ReadFile(read_path_).find("gone"), std::string::npos);
}

}  // namespace
}  // namespace orvex
