/*
 * Feeds captured and handwritten lpq listings to ParseLpqOutput and checks the queue states,
 * status texts and jobs it leaves in an LprState. Select must run first, because it builds that
 * state from a printcap with three queues. For LPRng the parser picks queues by the listing's
 * headings, while for BSD it fills the one queue passed in. The parameterised test runs once per
 * captured file; the single tests after it pin field splitting, status words, line length and the
 * point where reading stops.
 */
#include "backend/lpr/lpq_parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "backend/lpr/lpr_state.h"
#include "backend/lpr/queue_match.h"
#include "tests/backend/lpr/lpr_test_env.h"

namespace orvex {
namespace {

using testing::LpqData;

// A file that cannot be opened is a failure under its name, but the null stream is still returned.
// EXPECT is used because ASSERT needs a function that returns void.
Stream OpenListing(const std::string& name) {
  Stream stream(std::fopen(LpqData(name).c_str(), "r"));
  EXPECT_TRUE(stream) << name;
  return stream;
}

// The text must hold no zero byte, since fputs would stop there.
Stream StreamOfText(const std::string& text) {
  Stream stream(std::tmpfile());
  std::fputs(text.c_str(), stream.get());
  // Writing leaves the position at the end, so without the rewind the parser would find nothing to
  // read. It also provides the repositioning that C requires between writing and reading one
  // stream.
  std::rewind(stream.get());
  return stream;
}

// The jobs of a queue in listing order (the list runs newest first).
std::vector<const LprJob*> JobsOf(const LprQueue* queue) {
  std::vector<const LprJob*> jobs;
  // Inserting at the front turns the order round: a list of 423, 417, 381 comes out as 381, 417,
  // 423. The pointers refer to the queue's own jobs, so they must not be used after the queue is
  // parsed again.
  for (const LprJob& job : queue->jobs) jobs.insert(jobs.begin(), &job);
  return jobs;
}

// The queues of the printcap under which the listings were captured:
// lp|lp0|local printer, laser|office laser, fwd|remote forwarder.
class LpqParserTest : public ::testing::Test {
 protected:
  // Replaces the whole state, so queue and job pointers obtained before the call are no longer
  // valid. The ASSERT at the end leaves only this helper; the calling test runs on after a
  // failure.
  void Select(int id) {
    const bool lprng = id == kLprngBackEnd;
    state_ = std::make_unique<LprState>(lprng ? LprFlavour::kLprng : LprFlavour::kBsd, "/etc/printcap");
    // Connects the printcap reader to state_: names it finds go to AddPrintcapName together with
    // the queue being read, which is how aliases such as lp0 come to belong to lp.
    auto add_name = [this](LprQueue* current, const std::string& name, PrintcapFile* file) {
      return AddPrintcapName(*state_, current, name, file);
    };
    // The queues come from the captured printcap, not from the system path given to LprState
    // above.
    ReadPrintcap(state_->printcaps, LpqData(lprng ? "lprng/printcap.txt" : "bsd/printcap.txt"),
                 PrintcapListChoice::kPrimary, add_name);
    ASSERT_EQ(state_->queueCount, 3);
  }
  LprQueue* Queue(const char* name) { return FindLprQueue(*state_, name); }
  void ParseLpqOutput(Stream stream, LprQueue* queue) {
    // The qualification is needed because this member hides the free function of the same name;
    // without it the call would look only at the member.
    orvex::ParseLpqOutput(*state_, std::move(stream), queue);
  }

  // Owns the queues that Queue() returns, so those pointers last until the next Select.
  std::unique_ptr<LprState> state_;
};

struct QueueExpectation {
  const char* queue;
  // 1 is idle, 2 printing and 4 disabled.
  int state;
  // A queue for which the listing gives no status keeps the text it starts with, "Idle".
  const char* status;
  std::vector<int> jobIds;     // listing order
  // Paired with jobIds by position: 0 is waiting, 2 active or stalled, 3 held.
  std::vector<int> jobStates;  // listing order
};

struct ListingCase {
  const char* file;
  int backend;
  // The queue handed to the parser (BSD runs lpq per queue); null for LPRng.
  const char* given;
  // Queues are looked up by name, so their order here is free, and a queue left out is simply not
  // checked.
  std::vector<QueueExpectation> queues;
};

// GoogleTest prints a parameter through this operator, so a failure names the listing instead of
// dumping the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const ListingCase& c) { return out << c.file; }

class LpqListingTest : public LpqParserTest, public ::testing::WithParamInterface<ListingCase> {};

TEST_P(LpqListingTest, StatesAndJobsFollowTheListing) {
  const ListingCase& c = GetParam();
  Select(c.backend);
  // For BSD the queue is looked up in the state that Select has just built, so the two calls
  // cannot change places.
  ParseLpqOutput(OpenListing(c.file), c.given ? Queue(c.given) : nullptr);
  for (const QueueExpectation& want : c.queues) {
    SCOPED_TRACE(want.queue);
    const LprQueue* queue = Queue(want.queue);
    // Stops before the dereferences below when the name is not in the printcap.
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(queue->state, want.state);
    EXPECT_EQ(queue->statusText, want.status);
    std::vector<int> ids;
    std::vector<int> states;
    for (const LprJob* job : JobsOf(queue)) {
      ids.push_back(job->id);
      states.push_back(job->state);
    }
    EXPECT_EQ(ids, want.jobIds);
    EXPECT_EQ(states, want.jobStates);
    // The count is stored apart from the job list, so both have to agree with the listing.
    EXPECT_EQ(queue->jobCount, static_cast<int>(want.jobIds.size()));
  }
}

const char kWaiting[] = "waiting for subserver to exit at 12:08:21.604";
const std::vector<int> kLprngFive = {362, 374, 381, 417, 423};
// Matches kLprngFive by position: job 362 is active and the other four wait. Listings with a held
// job spell out their own order, as there 381 comes last with state 3.
const std::vector<int> kActiveThenQueued = {2, 0, 0, 0, 0};

// One listing can fill several queues, so no queue is given. An active job makes its queue
// printing (2) even in the listings of a stopped printer, while laser, stopped with nothing
// active, stays at 4.
INSTANTIATE_TEST_SUITE_P(
    Lprng, LpqListingTest,
    ::testing::Values(
        ListingCase{"lprng/all-idle.txt", kLprngBackEnd, nullptr,
                    {{"lp", 1, "Idle", {}, {}}, {"laser", 1, "Idle", {}, {}}, {"fwd", 1, "Idle", {}, {}}}},
        ListingCase{"lprng/lp-idle.txt", kLprngBackEnd, nullptr, {{"lp", 1, "Idle", {}, {}}}},
        ListingCase{"lprng/laser-idle.txt", kLprngBackEnd, nullptr, {{"laser", 1, "Idle", {}, {}}}},
        ListingCase{"lprng/lp-queued-5-active.txt", kLprngBackEnd, nullptr,
                    {{"lp", 2, kWaiting, kLprngFive, kActiveThenQueued}}},
        ListingCase{"lprng/lp-queued-5-active-long.txt", kLprngBackEnd, nullptr,
                    {{"lp", 2, kWaiting, kLprngFive, kActiveThenQueued}}},
        // "printing job ..." in lower case is no status word.
        ListingCase{"lprng/lp-queued-5-active-verbose.txt", kLprngBackEnd, nullptr,
                    {{"lp", 2, kWaiting, kLprngFive, kActiveThenQueued}}},
        // One line per queue without a "Printer:" heading: nothing to read.
        ListingCase{"lprng/lp-queued-5-active-short.txt", kLprngBackEnd, nullptr,
                    {{"lp", 1, "Idle", {}, {}}}},
        // After lp's job list the next "Printer:" line reads as a job line
        // and does not switch queues, so laser and fwd learn nothing.
        ListingCase{"lprng/all-lp-queued-5-active.txt", kLprngBackEnd, nullptr,
                    {{"lp", 2, kWaiting, kLprngFive, kActiveThenQueued},
                     {"laser", 1, "Idle", {}, {}},
                     {"fwd", 1, "Idle", {}, {}}}},
        ListingCase{"lprng/lp-stopped-active.txt", kLprngBackEnd, nullptr,
                    {{"lp", 2, "waiting for subserver to exit at 12:08:32.751", kLprngFive, kActiveThenQueued}}},
        ListingCase{"lprng/lp-stopped-active-held.txt", kLprngBackEnd, nullptr,
                    {{"lp", 2, "waiting for subserver to exit at 12:08:35.863", {362, 374, 417, 423, 381},
                      {2, 0, 0, 0, 3}}}},
        ListingCase{"lprng/lp-spool-disabled-active-held.txt", kLprngBackEnd, nullptr,
                    {{"lp", 2, "waiting for subserver to exit at 12:08:45.220", {423, 362, 374, 417, 381},
                      {0, 2, 0, 0, 3}}}},
        ListingCase{"lprng/lp-stopped-and-spool-disabled.txt", kLprngBackEnd, nullptr,
                    {{"lp", 2, "waiting for subserver to exit at 12:09:08.415", {423, 362, 374, 417, 381},
                      {0, 2, 0, 0, 3}}}},
        // "(printing disabled)" on the heading; the jobs named "Weekly
        // Status" and "annual report.txt" do not fit the pattern.
        ListingCase{"lprng/laser-stopped-queued-5.txt", kLprngBackEnd, nullptr,
                    {{"laser", 4, "Idle", {311, 297, 321}, {0, 0, 0}}}},
        ListingCase{"lprng/fwd-empty-dest-laser-stopped.txt", kLprngBackEnd, nullptr,
                    {{"fwd", 1, "Idle", {}, {}}, {"laser", 4, "Idle", {311, 297, 321}, {0, 0, 0}}}},
        // The destination's jobs follow fwd's own job list and are taken
        // for fwd's.
        ListingCase{"lprng/fwd-stopped-queued-1-with-dest.txt", kLprngBackEnd, nullptr,
                    {{"fwd", 4, "Idle", {453, 311, 297, 321}, {0, 0, 0, 0}}, {"laser", 1, "Idle", {}, {}}}},
        ListingCase{"lprng/lp-empty-stale-status.txt", kLprngBackEnd, nullptr,
                    {{"lp", 1,
                      "processing 'dfA627localhost', size 1234, format 'f', IF filter 'gate-filter' at 12:08:05.506",
                      {}, {}}}},
        ListingCase{"lprng/lp-drained-done.txt", kLprngBackEnd, nullptr,
                    {{"lp", 1, "job 'alice@localhost+417' saved at 12:09:54.996", {}, {}}}},
        ListingCase{"lprng/lp-error-job.txt", kLprngBackEnd, nullptr,
                    {{"lp", 1, "job 'bob@localhost+902' saved at 12:10:08.682", {}, {}}}},
        ListingCase{"lprng/lp-no-daemon.txt", kLprngBackEnd, nullptr, {{"lp", 1, "Idle", {}, {}}}},
        ListingCase{"lprng/all-no-daemon.txt", kLprngBackEnd, nullptr,
                    {{"lp", 1, "Idle", {}, {}}, {"laser", 1, "Idle", {}, {}}, {"fwd", 1, "Idle", {}, {}}}},
        ListingCase{"lprng/unknown-printer.txt", kLprngBackEnd, nullptr,
                    {{"lp", 1, "Idle", {}, {}}, {"laser", 1, "Idle", {}, {}}}}));

const std::vector<int> kBsdSix = {0, 1, 2, 3, 4, 5};
// The ids follow the listing and not their numeric order, so job 4 stands before job 1 here.
const std::vector<int> kBsdFive = {4, 1, 2, 3, 5};
const std::vector<int> kSixActive = {2, 0, 0, 0, 0, 0};
const std::vector<int> kFiveQueued = {0, 0, 0, 0, 0};

// Each case names the queue that takes everything read. An active job outweighs a stopped queue:
// lp-stopped-active.txt gives 2 although its text is "printing disabled", while
// lp-stopped-queued-5-no-daemon.txt, with no active job, gives 4. The long forms keep the status
// and state but yield no jobs, because reading ends before the job lines.
INSTANTIATE_TEST_SUITE_P(
    Bsd, LpqListingTest,
    ::testing::Values(
        ListingCase{"bsd/all-idle.txt", kBsdBackEnd, "lp", {{"lp", 1, "Idle", {}, {}}}},
        ListingCase{"bsd/lp-idle.txt", kBsdBackEnd, "lp", {{"lp", 1, "no entries", {}, {}}}},
        ListingCase{"bsd/lp-empty-no-daemon.txt", kBsdBackEnd, "lp", {{"lp", 1, "no entries", {}, {}}}},
        ListingCase{"bsd/laser-idle.txt", kBsdBackEnd, "laser", {{"laser", 1, "no entries", {}, {}}}},
        ListingCase{"bsd/laser-queue-disabled-empty.txt", kBsdBackEnd, "laser",
                    {{"laser", 4, "no entries", {}, {}}}},
        ListingCase{"bsd/lp-queued-6-active.txt", kBsdBackEnd, "lp",
                    {{"lp", 2, "lp is ready and printing", kBsdSix, kSixActive}}},
        // The long form puts an empty line after the status: reading stops.
        ListingCase{"bsd/lp-queued-6-active-long.txt", kBsdBackEnd, "lp",
                    {{"lp", 2, "lp is ready and printing", {}, {}}}},
        ListingCase{"bsd/all-lp-queued-6-active.txt", kBsdBackEnd, "lp",
                    {{"lp", 2, "lp is ready and printing", kBsdSix, kSixActive}}},
        ListingCase{"bsd/lp-stopped-active.txt", kBsdBackEnd, "lp",
                    {{"lp", 2, "printing disabled", kBsdSix, kSixActive}}},
        ListingCase{"bsd/lp-started-stale-status-active.txt", kBsdBackEnd, "lp",
                    {{"lp", 2, "printing disabled", kBsdSix, kSixActive}}},
        ListingCase{"bsd/lp-queue-disabled-active.txt", kBsdBackEnd, "lp",
                    {{"lp", 2, "printing disabled", kBsdSix, kSixActive}}},
        ListingCase{"bsd/lp-down-msg-active.txt", kBsdBackEnd, "lp",
                    {{"lp", 2, "Paper jam in tray 2, call x4411", kBsdSix, kSixActive}}},
        ListingCase{"bsd/lp-down-msg-queued-5-no-daemon.txt", kBsdBackEnd, "lp",
                    {{"lp", 4, "no daemon present", kBsdFive, kFiveQueued}}},
        ListingCase{"bsd/lp-down-msg-queued-5-no-daemon-long.txt", kBsdBackEnd, "lp",
                    {{"lp", 4, "no daemon present", {}, {}}}},
        ListingCase{"bsd/lp-stopped-queued-5-no-daemon.txt", kBsdBackEnd, "lp",
                    {{"lp", 4, "no daemon present", kBsdFive, kFiveQueued}}},
        ListingCase{"bsd/lp-queued-5-lpd-not-running.txt", kBsdBackEnd, "lp",
                    {{"lp", 1, "no daemon present", kBsdFive, kFiveQueued}}},
        // "lpq -a" listings: the "lp:" heading is a status line, and the
        // empty line after lp's jobs ends the reading.
        ListingCase{"bsd/all-lpd-not-running.txt", kBsdBackEnd, "lp",
                    {{"lp", 1, "no daemon present", kBsdFive, kFiveQueued}}},
        ListingCase{"bsd/all-lpd-not-running-final.txt", kBsdBackEnd, "lp",
                    {{"lp", 4, "no daemon present", {4, 1, 2, 3, 5, 0}, {0, 0, 0, 0, 0, 0}}}},
        ListingCase{"bsd/fwd-stopped-queued-1.txt", kBsdBackEnd, "fwd",
                    {{"fwd", 4, "no daemon present", {0}, {0}}}},
        ListingCase{"bsd/fwd-waiting-for-remote-queue.txt", kBsdBackEnd, "fwd",
                    {{"fwd", 1, "vm: waiting for queue to be enabled on 127.0.0.2", {1}, {0}},
                     {"lp", 1, "Idle", {}, {}}}},
        ListingCase{"bsd/fwd-waiting-for-remote-queue-long.txt", kBsdBackEnd, "fwd",
                    {{"fwd", 1, "vm: waiting for queue to be enabled on 127.0.0.2", {}, {}}}},
        ListingCase{"bsd/fwd-remote-host-down.txt", kBsdBackEnd, "fwd",
                    {{"fwd", 1, "vm: waiting for queue to be enabled on 127.0.0.2", {1}, {0}}}},
        // The printing job never shows as active; the status says printing.
        ListingCase{"bsd/laser-device-blocked-queued-6.txt", kBsdBackEnd, "laser",
                    {{"laser", 2, "laser is ready and printing", {7, 11, 10, 8, 9, 12}, {0, 0, 0, 0, 0, 0}}}},
        ListingCase{"bsd/laser-device-blocked-queued-6-long.txt", kBsdBackEnd, "laser",
                    {{"laser", 2, "laser is ready and printing", {}, {}}}},
        ListingCase{"bsd/unknown-printer.txt", kBsdBackEnd, "lp",
                    {{"lp", 1, "lpq: nosuch: unknown printer", {}, {}}}}));

TEST_F(LpqParserTest, BsdJobFieldsRunUpToTheFirstDigit) {
  Select(kBsdBackEnd);
  ParseLpqOutput(OpenListing("bsd/lp-queued-6-active.txt"), Queue("lp"));
  std::vector<const LprJob*> jobs = JobsOf(Queue("lp"));
  // An ASSERT, because the indexes below would run past the end if jobs were missing.
  ASSERT_EQ(jobs.size(), 6u);
  EXPECT_EQ(jobs[0]->owner, "alice");
  // The blanks that pad the column are part of the field, so the expected text has to keep them.
  EXPECT_EQ(jobs[0]->file, "report.txt                            ");
  EXPECT_EQ(jobs[0]->size, 1234);
  // A digit in a file name ends the file there and starts the size.
  EXPECT_EQ(jobs[1]->file, "invoice-");
  // This is the run of digits inside the file name, not the value in the size column.
  EXPECT_EQ(jobs[1]->size, 2024);
  EXPECT_EQ(jobs[2]->file, "...                                  ");
  EXPECT_EQ(jobs[2]->size, 23456);
  EXPECT_EQ(jobs[3]->file, "chapter");
  // Same cut as for the invoice: the digit after "chapter" becomes the size, and as no blank
  // stands between them the file has no padding.
  EXPECT_EQ(jobs[3]->size, 1);
  EXPECT_EQ(jobs[4]->owner, "root");
  EXPECT_EQ(jobs[4]->file, "(standard input)                      ");
  EXPECT_EQ(jobs[4]->size, 87);
}

TEST_F(LpqParserTest, LprngJobFieldsAreWords) {
  Select(kLprngBackEnd);
  ParseLpqOutput(OpenListing("lprng/laser-stopped-queued-5.txt"), nullptr);
  std::vector<const LprJob*> jobs = JobsOf(Queue("laser"));
  // Only three of the listed jobs fit the pattern, so the indexes count kept jobs: 0 is job 311, 1
  // is 297 and 2 is 321.
  ASSERT_EQ(jobs.size(), 3u);
  // The owner is the whole word, host and number included; the id is stored separately.
  EXPECT_EQ(jobs[0]->owner, "alice@localhost+311");
  EXPECT_EQ(jobs[0]->file, "big-manual.txt");
  EXPECT_EQ(jobs[0]->size, 1048576);
  EXPECT_EQ(jobs[2]->owner, "dave@localhost+321");
  EXPECT_EQ(jobs[2]->file, "/var/tmp/lpqfix/data/no");
  EXPECT_EQ(jobs[2]->size, 87);
}

// Seven jobs, one for each kind of rank word. Finished ones (moved, done, error) are dropped, a
// stalled job counts as active, hold gives held, and a number or "waiting" gives waiting.
TEST_F(LpqParserTest, LprngStatusWords) {
  Select(kLprngBackEnd);
  ParseLpqOutput(StreamOfText("Printer: lp@localhost 'x' (printing disabled)\n"
                              " Status: nothing to say\n"
                              " Rank   Owner/ID  Pr/Class Job Files Size Time\n"
                              "stalled(3) a@h+1 A 1 f1 10 12:00:00\n"
                              "moved  b@h+2 A 2 f2 20 12:00:00\n"
                              "done   c@h+3 A 3 f3 30 12:00:00\n"
                              "error  d@h+4 A 4 f4 40 12:00:00\n"
                              "hold   e@h+5 A 5 f5 50 12:00:00\n"
                              "1      f@h+6 A 6 f6 60 12:00:00\n"
                              "waiting g@h+7 A 7 f7 70 12:00:00\n"),
                 nullptr);
  LprQueue* lp = Queue("lp");
  // The heading alone would make the queue disabled; the stalled job, which counts as active,
  // turns it to printing.
  EXPECT_EQ(lp->state, kQueuePrinting);
  EXPECT_EQ(lp->statusText, "nothing to say");
  std::vector<int> ids;
  std::vector<int> states;
  for (const LprJob* job : JobsOf(lp)) {
    ids.push_back(job->id);
    states.push_back(job->state);
  }
  // Jobs 2, 3 and 4 are the moved, done and failed ones. The states below belong to 1 (stalled), 5
  // (hold), 6 (a number) and 7 (waiting).
  EXPECT_EQ(ids, (std::vector<int>{1, 5, 6, 7}));
  EXPECT_EQ(states, (std::vector<int>{2, 3, 0, 0}));
}

TEST_F(LpqParserTest, DisabledHeadingWithStatusAndJobs) {
  Select(kLprngBackEnd);
  ParseLpqOutput(StreamOfText("Printer: lp@localhost 'local printer' (printing disabled)\n"
                              " Status: job done\n"),
                 nullptr);
  // The state set by the heading survives the Status line that follows it; no active job comes to
  // change it to printing.
  EXPECT_EQ(Queue("lp")->state, kQueueDisabled);
}

TEST_F(LpqParserTest, UnknownHeadingIgnoresLinesUntilTheNext) {
  Select(kLprngBackEnd);
  // A heading that names no known queue, or no queue at all, must also end the previous one.
  // Otherwise "lost" would replace "first" in lp, since a later status overwrites an earlier one.
  ParseLpqOutput(StreamOfText("Printer: lp@localhost\n"
                              " Status: first\n"
                              "Printer: nosuch@localhost\n"
                              " Status: lost\n"
                              "Printer:\n"
                              " Status: lost too\n"
                              "Printer: laser@localhost\n"
                              " Status: second\n"),
                 nullptr);
  EXPECT_EQ(Queue("lp")->statusText, "first");
  EXPECT_EQ(Queue("laser")->statusText, "second");
}

TEST_F(LpqParserTest, GivenQueueLosesItsEarlierJobs) {
  Select(kBsdBackEnd);
  LprQueue* lp = Queue("lp");
  ParseLpqOutput(OpenListing("bsd/lp-queued-6-active.txt"), lp);
  ASSERT_EQ(lp->jobCount, 6);
  // The same queue is parsed twice without a new Select, so the six jobs would still be there if
  // the parser only added to the list.
  ParseLpqOutput(OpenListing("bsd/lp-idle.txt"), lp);
  EXPECT_EQ(lp->jobCount, 0);
  EXPECT_TRUE(lp->jobs.empty());
  // A null stream, as left by a listing that could not be opened, is accepted and keeps the status
  // text from the parse before.
  ParseLpqOutput(nullptr, lp);
  EXPECT_EQ(lp->statusText, "no entries");
}

TEST_F(LpqParserTest, ReadingStopsAtTheFirstEmptyLine) {
  Select(kBsdBackEnd);
  // "Printing" would change both the status text and the state if it were read, so both are
  // checked.
  ParseLpqOutput(StreamOfText("first\n\nPrinting\n"), Queue("lp"));
  EXPECT_EQ(Queue("lp")->statusText, "first");
  EXPECT_EQ(Queue("lp")->state, kQueueIdle);
}

TEST_F(LpqParserTest, BlankLinesAreSkippedNotEmpty) {
  Select(kBsdBackEnd);
  ParseLpqOutput(StreamOfText("first\n   \t\nPrinting\n"), Queue("lp"));
  // The line of blanks neither ends the reading nor becomes the status; the line after it replaces
  // "first".
  EXPECT_EQ(Queue("lp")->statusText, "Printing");
}

TEST_F(LpqParserTest, LongLinesAreReadInPiecesOf299) {
  Select(kBsdBackEnd);
  // The same queue serves all three parses, as each one overwrites the status text.
  LprQueue* lp = Queue("lp");
  // 299 characters and then more: the rest is a line of its own.
  ParseLpqOutput(StreamOfText(std::string(299, 'x') + "Printing now\n"), lp);
  // The first piece is the 299 x's and the second is "Printing now", which is then judged like any
  // line and also sets the state.
  EXPECT_EQ(lp->statusText, "Printing now");
  EXPECT_EQ(lp->state, kQueuePrinting);
  // Exactly 299 characters: its newline ends it and no empty line follows.
  ParseLpqOutput(StreamOfText(std::string(299, 'y') + "\nprinting disabled\n"), lp);
  // If the newline were left behind after the 299 y's, it would read as an empty line, reading
  // would stop and the status would still be the y's.
  EXPECT_EQ(lp->statusText, "printing disabled");
  // A warning of exactly 299 characters is whole.
  ParseLpqOutput(StreamOfText("Warning: " + std::string(290, 'z') + "\n"), lp);
  // The prefix "Warning: " has 9 characters, and 9 + 290 = 299. The prefix is cut off and all 290
  // z's remain.
  EXPECT_EQ(lp->statusText, std::string(290, 'z'));
}

TEST_F(LpqParserTest, ShortWarningGivesAnEmptyStatus) {
  Select(kBsdBackEnd);
  ParseLpqOutput(StreamOfText("Warning: \n"), Queue("lp"));
  // Nothing follows the prefix, so cutting it off leaves an empty text and not the word itself.
  EXPECT_EQ(Queue("lp")->statusText, "");
}

TEST_F(LpqParserTest, GarbageIsSkipped) {
  // Both flavours read the same text, since each has its own patterns for job and status lines.
  for (int id : {kLprngBackEnd, kBsdBackEnd}) {
    Select(id);
    std::string garbage = "Rank\n" + std::string(5000, 'w') + "\n";
    // As 37 is odd, i * 37 modulo 256 runs through all byte values, 16 times in 4096 steps: 0, 37,
    // 74 and so on. Zero is replaced by 1 because StreamOfText would end the text there.
    for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 37) % 256 ? (i * 37) % 256 : 1);
    // The owner of 400 characters is longer than a piece of 299, so this job line is split in the
    // middle of a field.
    garbage += "\n1 " + std::string(400, 'o') + " A 1 " + std::string(400, 'f') + " 5 t\n";
    // The number is too large even for 64 bits, and the percent signs would do harm if a line were
    // ever used as a format string.
    garbage += "active x 99999999999999999999 f 1 bytes\n%s%n%d\n";
    ParseLpqOutput(StreamOfText(garbage), id == kBsdBackEnd ? Queue("lp") : nullptr);
    for (const char* name : {"lp", "laser", "fwd"}) {
      ASSERT_NE(Queue(name), nullptr);
      // What the garbage reads as is left open; the state only has to stay within the known range.
      EXPECT_GE(Queue(name)->state, kQueueIdle);
      EXPECT_LE(Queue(name)->state, kQueueDisabled);
    }
    TearDown();
  }
}

}  // namespace
}  // namespace orvex
