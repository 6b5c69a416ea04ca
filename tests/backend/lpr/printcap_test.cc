/*
 * Feeds small printcap texts through ReadPrintcap and checks the queues, fields and file records
 * that end up in an LprState. The fixture writes each text into a temporary directory, and its
 * handler passes the names the reader finds to AddPrintcapName, which decides whether a name
 * starts a queue, joins one or is refused. State builds up across reads within one test, so the
 * order of reads decides which file gets a contested name. Tests that reuse names for unrelated
 * cases release the state in between.
 */
#include "backend/lpr/printcap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/lpr/lpr_state.h"
#include "tests/backend/lpr/lpr_test_env.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/temp_dir.h"

namespace orvex {
namespace {

using test::TempDir;

class PrintcapTest : public ::testing::Test {
 protected:
  // Reads `text` as the file `name` into the chosen list.
  std::string Read(const std::string& name, const std::string& text,
                   PrintcapListChoice choice = PrintcapListChoice::kPrimary) {
    // Returns the full path because the printcap lists are searched by path, not by the short name
    // given here.
    std::string path = dir_.Write(name, text);
    ReadPrintcap(State().printcaps, path, choice, AddName());
    return path;
  }

  // The handler captures the fixture, so it must not outlive the test. It hands over the reader's
  // current queue unchanged and passes the result back, leaving the choice between new queue,
  // alias and refusal to AddPrintcapName.
  PrintcapNameHandler AddName() {
    return [this](LprQueue* current, const std::string& name, PrintcapFile* file) {
      return AddPrintcapName(state_, current, name, file);
    };
  }
  LprState& State() { return state_; }

  // Queues in reading order (the list runs newest first).
  std::vector<LprQueue*> Queues() {
    // Inserting at the front turns the newest-first list round, so index 0 is the queue that was
    // read first. The pointers stay owned by the state and are useless after ReleaseLprState.
    std::vector<LprQueue*> queues;
    for (auto& queue : State().queues) queues.insert(queues.begin(), queue.get());
    return queues;
  }

  // Compares the first name only, exactly and with its blanks; an alias does not find its queue.
  // Gives null when nothing matches, so callers assert before they dereference.
  LprQueue* Queue(const std::string& primary) {
    for (auto& queue : State().queues) {
      if (queue->names.front() == primary) return queue.get();
    }
    return nullptr;
  }

  // Returns the first field with this key, or null. The pointer leads into the queue's own vector,
  // so it holds only while no field is added.
  static const PrintcapField* Field(const LprQueue* queue, const std::string& key) {
    for (const PrintcapField& field : queue->fields) {
      if (field.key == key) return &field;
    }
    return nullptr;
  }

  TempDir dir_;
  // The path here is just the state's setting; the tests pass their own temporary paths to
  // ReadPrintcap.
  LprState state_{LprFlavour::kBsd, "/etc/printcap"};
};

TEST_F(PrintcapTest, EntryWithAliasesAndContinuationLines) {
  // The backslash before each newline joins the four physical lines into one entry. The tabs that
  // start the continuation lines do not become part of the keys.
  std::string path = Read("printcap",
                          "lp|lp0|local printer:\\\n"
                          "\t:sd=/var/spool/lpd/lp:\\\n"
                          "\t:mx#0:\\\n"
                          "\t:sh:\n");
  ASSERT_EQ(State().queueCount, 1);
  LprQueue* lp = Queue("lp");
  ASSERT_NE(lp, nullptr);
  EXPECT_EQ(lp->names, (std::vector<std::string>{"lp", "lp0", "local printer"}));
  EXPECT_EQ(lp->nameCount(), 3);
  // The three fields show the three forms: "sd=" gives a text value, "mx#0" a numeric one whose
  // value is still kept as the string "0", and "sh" a key with no value at all.
  ASSERT_EQ(lp->fields.size(), 3u);
  EXPECT_EQ(lp->fields[0].key, "sd");
  EXPECT_EQ(lp->fields[0].value, "/var/spool/lpd/lp");
  EXPECT_FALSE(lp->fields[0].numeric);
  EXPECT_EQ(lp->fields[1].key, "mx");
  EXPECT_EQ(lp->fields[1].value, "0");
  EXPECT_TRUE(lp->fields[1].numeric);
  EXPECT_EQ(lp->fields[2].key, "sh");
  EXPECT_FALSE(lp->fields[2].value.has_value());
  EXPECT_FALSE(lp->remote);
  EXPECT_EQ(lp->device, nullptr);
  EXPECT_EQ(lp->state, kQueueIdle);
  EXPECT_EQ(lp->statusText, "Idle");

  PrintcapFile* file = FindPrintcapFile(State().printcaps, path);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(lp->file, file);
  EXPECT_EQ(file->entryCount, 1);
  // One line record stands for the whole entry, although it spans four lines of text.
  ASSERT_EQ(file->lines.size(), 1u);
  EXPECT_EQ(file->lines[0].kind, kPrintcapEntry);
  EXPECT_EQ(file->lines[0].queue, lp);
}

TEST_F(PrintcapTest, RealCapturedPrintcaps) {
  // The printcap files under which the lpq listings were captured.
  Read("lprng", test::ReadFile(testing::LpqData("lprng/printcap.txt")));
  std::vector<LprQueue*> queues = Queues();
  ASSERT_EQ(queues.size(), 3u);
  EXPECT_EQ(queues[0]->names, (std::vector<std::string>{"lp", "lp0", "local printer"}));
  EXPECT_STREQ(queues[0]->device, "/dev/null");
  EXPECT_TRUE(queues[0]->remote);
  EXPECT_EQ(queues[1]->names, (std::vector<std::string>{"laser", "office laser"}));
  EXPECT_STREQ(queues[1]->device, "/var/tmp/lpqfix/laser-output.prn");
  EXPECT_FALSE(queues[1]->remote);
  EXPECT_EQ(queues[2]->names, (std::vector<std::string>{"fwd", "remote forwarder"}));
  EXPECT_TRUE(queues[2]->remote);
  // ":sh:mx=0:" on one line holds two fields.
  ASSERT_NE(Field(queues[2], "sh"), nullptr);
  EXPECT_EQ(Field(queues[2], "mx")->value, "0");
  EXPECT_EQ(Field(queues[2], "rp")->value, "laser");

  Read("bsd", test::ReadFile(testing::LpqData("bsd/printcap.txt")));
  // Every primary name of the BSD file is taken already, so each entry's
  // first alias becomes a queue of its own.
  EXPECT_EQ(State().queueCount, 6);
  LprQueue* lp0 = Queue("lp0");
  ASSERT_NE(lp0, nullptr);
  EXPECT_EQ(lp0->names, (std::vector<std::string>{"lp0", "local printer"}));
  EXPECT_EQ(Field(lp0, "mx")->value, "0");
  EXPECT_TRUE(Field(lp0, "mx")->numeric);
  ASSERT_NE(Queue("remote forwarder"), nullptr);
  // The device is an empty string rather than null: STREQ tells the two apart, and a null device
  // would mean that no lp value was read.
  EXPECT_STREQ(Queue("remote forwarder")->device, "");
  EXPECT_TRUE(Queue("remote forwarder")->remote);
  PrintcapFile* bsd = FindPrintcapFile(State().printcaps, dir_.Path("bsd"));
  ASSERT_NE(bsd, nullptr);
  EXPECT_EQ(bsd->entryCount, 3);
  // Four records against three entries: the leading comment is a line of the file but does not
  // count as an entry.
  ASSERT_EQ(bsd->lines.size(), 4u);
  EXPECT_EQ(bsd->lines[0].text, " BSD lpd (Debian lpr) printcap used to capture lpq fixtures");
}

struct DeviceCase {
  const char* entry;
  const char* device;  // null: none
  bool remote;
};

// Prints the entry up to its first newline, which keeps the parameter on one line in the test
// output.
std::ostream& operator<<(std::ostream& out, const DeviceCase& c) {
  std::string entry = c.entry;
  return out << entry.substr(0, entry.find('\n'));
}

// Takes the reading helpers from the fixture and adds only the parameter, so each case starts with
// an empty state and a fresh directory.
class PrintcapDeviceTest : public PrintcapTest, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(PrintcapDeviceTest, DeviceAndRemote) {
  Read("printcap", GetParam().entry);
  LprQueue* q = Queue("q");
  ASSERT_NE(q, nullptr);
  if (GetParam().device) {
    EXPECT_STREQ(q->device, GetParam().device);
  } else {
    EXPECT_EQ(q->device, nullptr);
  }
  EXPECT_EQ(q->remote, GetParam().remote);
}

// The pair /dev/null and /dev/null2 shows that the null device is matched whole, not as a prefix:
// the first makes the queue remote, the second does not.
INSTANTIATE_TEST_SUITE_P(
    Capabilities, PrintcapDeviceTest,
    ::testing::Values(DeviceCase{"q:lp=/dev/lp0:\n", "/dev/lp0", false},
                      DeviceCase{"q:lp=|/usr/bin/send:\n", "|/usr/bin/send", true},
                      DeviceCase{"q:lp=raw@printhost:\n", "raw@printhost", true},
                      DeviceCase{"q:lp=/dev/null:\n", "/dev/null", true},
                      DeviceCase{"q:lp=/dev/null2:\n", "/dev/null2", false},
                      DeviceCase{"q:rm=printhost:rp=lp:\n", nullptr, true},
                      // Capabilities without a value set nothing.
                      DeviceCase{"q:rm:lp:\n", nullptr, false},
                      // "lp#" is a numeric lp: the rules look at the key only.
                      DeviceCase{"q:lp#/dev/usb/lp0:\n", "/dev/usb/lp0", false},
                      // The value's trailing blanks go, its leading ones stay.
                      DeviceCase{"q:lp= /dev/lp1  :\n", " /dev/lp1", false},
                      // A later lp value wins; remote once set stays set.
                      DeviceCase{"q:lp=/dev/null:lp=/dev/lp0:\n", "/dev/lp0", true}));

// Reading time grows with the file: four times the queues may take about
// four times as long, never sixteen (a scan over the queues read so far
// for every new name made 20,000 queues take seconds).
TEST(PrintcapScaleTest, ManyQueuesReadInLinearTime) {
  TempDir dir;
  auto seconds_for = [&dir](int count) {
    std::string text;
    // Every entry brings two new names, so 20,000 queues mean 40,000 names to check for
    // duplicates, which is where a linear scan would show.
    for (int i = 0; i < count; ++i) text += "q" + std::to_string(i) + "|alias" + std::to_string(i) + ":lp=/dev/null:\n";
    const std::string path = dir.Write("printcap" + std::to_string(count), text);
    LprState state(LprFlavour::kBsd, "/etc/printcap");
    auto add = [&state](LprQueue* current, const std::string& name, PrintcapFile* file) {
      return AddPrintcapName(state, current, name, file);
    };
    // The clock covers ReadPrintcap alone; building the text and writing the file happen before it
    // starts.
    const auto start = std::chrono::steady_clock::now();
    ReadPrintcap(state.printcaps, path, PrintcapListChoice::kPrimary, add);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(state.queueCount, count);
    return took.count();
  };
  seconds_for(2000);  // warms caches and the allocator
  const double small = seconds_for(5000);
  const double large = seconds_for(20000);
  // Linear growth gives a factor of about 4 and quadratic growth about 16, so a limit of 10 lies
  // between them. The added 0.05 s absorbs noise when the times are tiny: 0.01 s for the small
  // file allows 0.15 s for the large one.
  EXPECT_LT(large, 10 * small + 0.05) << small << " s for 5,000 queues, " << large << " s for 20,000";
}

// How the fields of one entry read: key and value, or a key alone.
TEST_F(PrintcapTest, FieldsOfOneEntry) {
  using Fields = std::vector<std::pair<std::string, std::optional<std::string>>>;
  struct Case {
    const char* what;
    std::string text;
    std::string queue;
    Fields fields;
  };
  // In the first case " sh  " has no value and loses its trailing blanks but keeps the leading
  // one, while "sd " has a value and keeps its blank. The stretches between colons that hold only
  // white space add no field.
  const Case cases[] = {
      {"keys are trimmed only without a value", "q: sh  : \t :sd =/x:\\\n  :\n", "q",
       {{" sh", std::nullopt}, {"sd ", "/x"}}},
      {"an unclosed value runs into the next line", "lp:sd=/x\nother:\n", "lp", {{"sd", "/x\nother"}}},
      // The field the end of the file cuts off is dropped, not the queue.
      {"the file ends inside a field", "lp:sd=/s:lp=/dev/lp0", "lp", {{"sd", "/s"}}},
      {"a backslash outside values is dropped", "q:s\\h:sd=a\\b:\\\n:mx#1:\n", "q",
       {{"sh", std::nullopt}, {"sd", "a\\b"}, {"mx", "1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share queue names such as "q" and "lp"; without the release a later case would
    // find its name taken and see the earlier fields.
    ReleaseLprState(State());
    Read("printcap", c.text);
    ASSERT_EQ(State().queueCount, 1);
    LprQueue* queue = Queue(c.queue);
    ASSERT_NE(queue, nullptr);
    Fields fields;
    for (const PrintcapField& field : queue->fields) fields.emplace_back(field.key, field.value);
    EXPECT_EQ(fields, c.fields);
    // No case sets a device, not even the one with "lp=/dev/lp0": its closing colon is missing, so
    // the value never takes effect.
    EXPECT_EQ(queue->device, nullptr);
  }
}

TEST_F(PrintcapTest, CommentsKeepTheirTextAfterTheHash) {
  // Blanks before the hash are dropped and those after it stay, so "  # indented" gives "
  // indented". A bare hash still makes a record, with empty text.
  std::string path = Read("printcap", "# main printer\n#\nq:sh:\n  # indented\n");
  PrintcapFile* file = FindPrintcapFile(State().printcaps, path);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->lines.size(), 4u);
  EXPECT_EQ(file->lines[0].kind, kPrintcapComment);
  EXPECT_EQ(file->lines[0].text, " main printer");
  EXPECT_EQ(file->lines[1].text, "");
  EXPECT_EQ(file->lines[2].kind, kPrintcapEntry);
  EXPECT_EQ(file->lines[3].text, " indented");
}

TEST_F(PrintcapTest, IncludeIsReadFirstAndOnlyOnce) {
  std::string local = dir_.Write("printcap.local", "local:sd=/s:\n");
  // The include stands before the main entry, so its queue is created first. In the file list the
  // order is the other way round, because the outer file is entered before its lines are read.
  std::string path = Read("printcap", "include " + local + "\nmain:sh:\ninclude " + local + "\n");
  std::vector<LprQueue*> queues = Queues();
  ASSERT_EQ(queues.size(), 2u);
  EXPECT_EQ(queues[0]->names.front(), "local");
  EXPECT_EQ(queues[1]->names.front(), "main");

  const PrintcapList& list = State().printcaps.primary;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->path, path);
  EXPECT_EQ(list[1]->path, local);
  EXPECT_EQ(queues[0]->file, list[1].get());
  // The second include is recorded as a line even though its file is not read again, which makes
  // three lines but a single entry.
  ASSERT_EQ(list[0]->lines.size(), 3u);
  EXPECT_EQ(list[0]->lines[0].kind, kPrintcapInclude);
  EXPECT_EQ(list[0]->lines[0].text, local);
  EXPECT_EQ(list[0]->lines[2].kind, kPrintcapInclude);
  EXPECT_EQ(list[0]->entryCount, 1);
  EXPECT_EQ(list[1]->entryCount, 1);
}

TEST_F(PrintcapTest, IncludedFilesGoToTheChosenList) {
  std::string local = dir_.Write("printcap.local", "local:sh:\n");
  Read("custom", "include " + local + "\n", PrintcapListChoice::kSecondary);
  // The choice passes down to included files: both the custom file and the one it includes land in
  // the secondary list, and the primary one stays empty.
  EXPECT_TRUE(State().printcaps.primary.empty());
  ASSERT_EQ(State().printcaps.secondary.size(), 2u);
  // A path already read into the other list is not read again.
  Read("system", "include " + local + "\n");
  // Only the system file itself is added here; the include adds neither a second file record nor a
  // second queue.
  ASSERT_EQ(State().printcaps.primary.size(), 1u);
  EXPECT_EQ(State().queueCount, 1);
}

TEST_F(PrintcapTest, IncludeCycleEnds) {
  // The path of "a" is worked out before that file exists, so that "b" can name it. Reading then
  // goes from a into b, where the include of a is skipped, on to fromb, back to froma, and past
  // a's include of itself.
  std::string a = dir_.Path("a");
  std::string b = dir_.Write("b", "include " + a + "\nfromb:sh:\n");
  Read("a", "include " + b + "\nfroma:sh:\ninclude " + a + "\n");
  EXPECT_EQ(State().queueCount, 2);
  const PrintcapList& list = State().printcaps.primary;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->lines.size(), 3u);
  ASSERT_EQ(list[1]->lines.size(), 2u);
  EXPECT_EQ(list[1]->lines[0].kind, kPrintcapInclude);
  EXPECT_EQ(list[1]->lines[0].text, a);
}

TEST_F(PrintcapTest, MissingFilesAreReportedAndSkipped) {
  std::string missing = dir_.Path("missing");
  // The capture has to be in place before the first read, since the messages go to stderr while
  // the files are being read. One comes from the include and one from the direct call.
  test::StderrCapture captured;
  std::string path = Read("printcap", "include " + missing + "\nafter:sh:\n");
  ReadPrintcap(State().printcaps, dir_.Path("also-missing"), PrintcapListChoice::kPrimary, AddName());
  std::string errors = captured.Finish();
  EXPECT_EQ(errors,
            "fopen(printcap): No such file or directory\n"
            "fopen(printcap): No such file or directory\n");
  // A file that cannot be opened gets no record in the list, but the include line naming it is
  // kept and reading goes on with the next entry.
  ASSERT_EQ(State().printcaps.primary.size(), 1u);
  PrintcapFile* file = State().printcaps.primary[0].get();
  ASSERT_EQ(file->lines.size(), 2u);
  EXPECT_EQ(file->lines[0].kind, kPrintcapInclude);
  EXPECT_EQ(file->lines[0].text, missing);
  EXPECT_NE(Queue("after"), nullptr);
  EXPECT_EQ(FindPrintcapFile(State().printcaps, missing), nullptr);
}

TEST_F(PrintcapTest, IncludeNeedsABlankAfterTheKeyword) {
  std::string local = dir_.Write("printcap.local", "local:sh:\n");
  Read("printcap", "include\t" + local + "\nmain:sh:\n");
  // The tab keeps the line a name, which runs on until the next ":".
  ASSERT_EQ(State().queueCount, 1);
  // The newline becomes part of the name too, so the include line and "main" merge into one queue
  // and the local file is never opened.
  EXPECT_EQ(Queues()[0]->names.front(), "include\t" + local + "\nmain");
  EXPECT_EQ(State().printcaps.primary.size(), 1u);
}

TEST_F(PrintcapTest, NamesKeepTheirBlanks) {
  Read("printcap", "lp | lp0 |x y:\n");
  LprQueue* lp = Queue("lp ");
  ASSERT_NE(lp, nullptr);
  EXPECT_EQ(lp->names, (std::vector<std::string>{"lp ", " lp0 ", "x y"}));
}

TEST_F(PrintcapTest, TakenPrimaryNameFreesTheAliases) {
  // Reading the custom file first is what gives it "lp"; with the two reads swapped, the system
  // entry would own the name.
  Read("custom", "lp|mine:sd=/custom:\n", PrintcapListChoice::kSecondary);
  Read("system", "lp|lp0|raw:sd=/system:\nother:sh:\n");
  // The second lp entry: "lp" is taken, so lp0 becomes a queue of its own
  // and takes the rest of the entry.
  std::vector<LprQueue*> queues = Queues();
  ASSERT_EQ(queues.size(), 3u);
  EXPECT_EQ(queues[0]->names, (std::vector<std::string>{"lp", "mine"}));
  EXPECT_EQ(queues[0]->fields[0].value, "/custom");
  EXPECT_EQ(queues[0]->file, State().printcaps.secondary[0].get());
  EXPECT_EQ(queues[1]->names, (std::vector<std::string>{"lp0", "raw"}));
  EXPECT_EQ(queues[1]->fields[0].value, "/system");
  EXPECT_EQ(queues[2]->names.front(), "other");
  // Both system entries count, including the one whose queue had to start from its alias.
  EXPECT_EQ(State().printcaps.primary[0]->entryCount, 2);
}

TEST_F(PrintcapTest, EntryWithEveryNameTakenIsDropped) {
  Read("printcap", "lp:sd=/a:\nlp:sd=/b:lp=/dev/lp0:\n");
  ASSERT_EQ(State().queueCount, 1);
  // The second entry has no alias to fall back on. Its fields must not spill into the existing
  // queue, so sd stays "/a" and the device stays null.
  LprQueue* lp = Queue("lp");
  ASSERT_EQ(lp->fields.size(), 1u);
  EXPECT_EQ(lp->fields[0].value, "/a");
  EXPECT_EQ(lp->device, nullptr);
}

TEST_F(PrintcapTest, EmptyOrCommentOnlyFilesGiveNoQueue) {
  for (const char* text : {"", "# only a comment\n", "\n\n  \t\n"}) {
    ReleaseLprState(State());
    std::string path = Read("printcap", text);
    EXPECT_EQ(State().queueCount, 0) << text;
    // A file without entries still gets a record, so looking up its path succeeds.
    ASSERT_NE(FindPrintcapFile(State().printcaps, path), nullptr) << text;
  }
}

TEST_F(PrintcapTest, FileEndingInsideANameOrIncludeDropsIt) {
  Read("printcap", "first:sh:\nunfinished");
  EXPECT_EQ(State().queueCount, 1);
  ReleaseLprState(State());
  Read("printcap", "include " + dir_.Path("never"));
  // The include has no newline to end it, so not even a line record is left, unlike an include of
  // a missing file.
  EXPECT_EQ(State().printcaps.primary[0]->lines.size(), 0u);
}

TEST_F(PrintcapTest, LongTextsAreKeptWhole) {
  const std::string name(5000, 'n');
  const std::string key(300, 'k');
  const std::string value(10000, 'v');
  const std::string comment(4000, 'c');
  // The file name stops at 220 characters because common Linux file systems allow 255 bytes for
  // one path component; the other texts have no such limit and run to thousands.
  const std::string include = dir_.path() + "/" + std::string(220, 'i');
  dir_.Write(std::string(220, 'i'), "included:sh:\n");
  // The two names differ only in their last character, so a cut anywhere would make them equal.
  // The key appears twice, with and without a value, and both fields are kept.
  Read("printcap", "#" + comment + "\ninclude " + include + "\n" + name + "|" + name + "2:" + key + "=" +
                       value + ":" + key + ":\n");
  LprQueue* queue = Queue(name);
  ASSERT_NE(queue, nullptr);
  EXPECT_EQ(queue->names.back(), name + "2");
  ASSERT_EQ(queue->fields.size(), 2u);
  EXPECT_EQ(queue->fields[0].key, key);
  EXPECT_EQ(queue->fields[0].value, value);
  EXPECT_EQ(queue->fields[1].key, key);
  PrintcapFile* file = State().printcaps.primary[0].get();
  EXPECT_EQ(file->lines[0].text, comment);
  EXPECT_EQ(file->lines[1].text, include);
  EXPECT_NE(Queue("included"), nullptr);
}

TEST_F(PrintcapTest, NewlineAfterBackslashAndBlanksContinuesTheEntry) {
  // The last character that is not white space decides, so blanks after
  // the backslash do not end the entry.
  Read("printcap", "q:sh:\\  \n  :sd=/s:\nnext:sh:\n");
  // Two queues show both halves of the rule: the newline after the backslash and blanks carries sd
  // into "q", while the one after "/s:" ends the entry and lets "next" begin.
  ASSERT_EQ(State().queueCount, 2);
  EXPECT_NE(Field(Queue("q"), "sd"), nullptr);
}

}  // namespace
}  // namespace orvex
