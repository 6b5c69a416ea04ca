/*
 * Formats one job record for four destinations and compares the text byte for byte: the log, pac,
 * LPRng and CUPS. Record builds a job with fixed identity and time, Removed turns it into one the
 * spooler took away, and the loop passes each table entry through all four formatters. The log and
 * LPRng get a line for every entry, while pac and CUPS get empty text when nothing was printed or
 * counted.
 */
#include "filter/accounting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace orvex {
namespace {

// Local time is the time zone's: the table's times are written for UTC.
class AccountingTest : public ::testing::Test {
 protected:
  // The 1 replaces a TZ already in the environment, and tzset makes the C library take up the new
  // value before a time is formatted.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

// No counts and zero counts are different things: std::nullopt is written as pages=not-counted,
// whereas PageCounts{} gives pages=0 with copies=1.
AccountingRecord Record(std::optional<PageCounts> counts, FilterExit status, std::string name = "report") {
  AccountingRecord record;
  record.time = 1797426245;  // 2026-12-16 13:04:05 UTC
  // Filled by position as queue, user, host, name, id; the formatted lines put the id before the
  // name.
  record.job = {"laser", "alice", "ws1", std::move(name), "42"};
  record.format = "PDF";
  record.counts = counts;
  record.bytes = 5120;
  record.status = status;
  return record;
}

// Works on its own copy. The removed flag outranks the exit status, so a try-again record reads
// status=removed, and the cleared byte count reads not-counted.
AccountingRecord Removed(AccountingRecord record) {
  record.removed = true;
  record.bytes.reset();
  return record;
}

TEST_F(AccountingTest, EachDestinationGetsItsOwnLine) {
  // PageCounts lists pages, copies, sheets, impressions. pac and CUPS are given the impressions:
  // {3, 2, 2, 4} comes out as 4.00 and total 4, not 3. A job dropped halfway is still charged for
  // what it printed. In a name, the quote, blank, newline and tab each become an underscore, so it
  // can neither close its quoted LPRng field nor begin a new line.
  struct Case {
    const char* name;
    AccountingRecord record;
    const char* log;
    const char* pac;
    const char* lprng;
    const char* cups;
  } cases[] = {
      {"printed", Record(PageCounts{3, 2, 2, 4}, FilterExit::kPrinted),
       "accounting: time=2026-12-16-13:04:05 queue=laser user=alice host=ws1 id=42 name=report format=PDF pages=3 "
       "copies=2 sheets=2 impressions=4 bytes=5120 status=printed",
       "   4.00\tws1:alice\n",
       "opp-filter '-t2026-12-16-13:04:05' '-Plaser' '-nalice' '-Hws1' '-j42' '-Jreport' '-FPDF' '-p3' '-C2' "
       "'-s2' '-i4' '-b5120' '-Sprinted'\n",
       "PAGE: total 4\nATTR: job-impressions=4\n"},
      {"printed in part, then dropped", Record(PageCounts{2, 1, 2, 2}, FilterExit::kDropJob),
       "accounting: time=2026-12-16-13:04:05 queue=laser user=alice host=ws1 id=42 name=report format=PDF pages=2 "
       "copies=1 sheets=2 impressions=2 bytes=5120 status=dropped",
       "   2.00\tws1:alice\n",
       "opp-filter '-t2026-12-16-13:04:05' '-Plaser' '-nalice' '-Hws1' '-j42' '-Jreport' '-FPDF' '-p2' '-C1' "
       "'-s2' '-i2' '-b5120' '-Sdropped'\n",
       "PAGE: total 2\nATTR: job-impressions=2\n"},
      {"nothing printed, to try again", Record(PageCounts{}, FilterExit::kTryAgain),
       "accounting: time=2026-12-16-13:04:05 queue=laser user=alice host=ws1 id=42 name=report format=PDF pages=0 "
       "copies=1 sheets=0 impressions=0 bytes=5120 status=try-again",
       "", "opp-filter '-t2026-12-16-13:04:05' '-Plaser' '-nalice' '-Hws1' '-j42' '-Jreport' '-FPDF' '-p0' '-C1' "
       "'-s0' '-i0' '-b5120' '-Stry-again'\n",
       ""},
      {"not counted", Record(std::nullopt, FilterExit::kPrinted),
       "accounting: time=2026-12-16-13:04:05 queue=laser user=alice host=ws1 id=42 name=report format=PDF "
       "pages=not-counted bytes=5120 status=printed",
       "", "opp-filter '-t2026-12-16-13:04:05' '-Plaser' '-nalice' '-Hws1' '-j42' '-Jreport' '-FPDF' "
       "'-pnot-counted' '-b5120' '-Sprinted'\n",
       ""},
      {"a name that would split its field or its line",
       Record(PageCounts{1, 1, 1, 1}, FilterExit::kPrinted, "Bob's report\n-Sprinted\t-p0"),
       "accounting: time=2026-12-16-13:04:05 queue=laser user=alice host=ws1 id=42 "
       "name=Bob_s_report_-Sprinted_-p0 format=PDF pages=1 copies=1 sheets=1 impressions=1 bytes=5120 status=printed",
       "   1.00\tws1:alice\n",
       "opp-filter '-t2026-12-16-13:04:05' '-Plaser' '-nalice' '-Hws1' '-j42' '-JBob_s_report_-Sprinted_-p0' '-FPDF' "
       "'-p1' '-C1' '-s1' '-i1' '-b5120' '-Sprinted'\n",
       "PAGE: total 1\nATTR: job-impressions=1\n"},
      {"removed by the spooler", Removed(Record(std::nullopt, FilterExit::kTryAgain)),
       "accounting: time=2026-12-16-13:04:05 queue=laser user=alice host=ws1 id=42 name=report format=PDF "
       "pages=not-counted bytes=not-counted status=removed",
       "", "opp-filter '-t2026-12-16-13:04:05' '-Plaser' '-nalice' '-Hws1' '-j42' '-Jreport' '-FPDF' "
       "'-pnot-counted' '-bnot-counted' '-Sremoved'\n",
       ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AccountingLogLine(c.record), c.log) << c.name;
    EXPECT_EQ(PacLine(c.record), c.pac) << c.name;
    EXPECT_EQ(LprngAccountingLine(c.record), c.lprng) << c.name;
    EXPECT_EQ(CupsAccountingLines(c.record), c.cups) << c.name;
  }
}

}  // namespace
}  // namespace orvex
