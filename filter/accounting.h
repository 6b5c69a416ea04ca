// The job's accounting: one record a run of the filter, made when the job
// ends (printed, failed, or dropped), and written once, where the spooler
// expects it and in the system log.
//
//   system log   one line through the filter's reporter (identity "OPP"),
//                under every spooler: "accounting: queue=... status=..."
//   BSD lpd      lpd names the queue's af= file as the filter's last
//                argument: the line Debian's pac reads, "%7.2f\thost:user\n"
//                with the impressions (sides printed) as its pages, appended
//                to that file when it exists; nothing without af=
//   LPRng        LPRng names the queue's af= destination as its filters'
//                last argument (and -a), and may open it on their
//                descriptor 3 (a |program or host%port destination): one
//                line in the manner of its own accounting lines (as=, ae=),
//                each field a quoted key letter and value,
//                  opp-filter '-t<time>' '-P<queue>' '-n<user>' '-H<host>'
//                  '-j<id>' '-J<name>' '-F<format>' '-p<pages>'
//                  '-C<copies>' '-s<sheets>' '-i<impressions>' '-b<bytes>'
//                  '-S<status>'
//                on descriptor 3 when LPRng opened it, else appended to the
//                af= file when it exists
//   CUPS         opp-cups gives the filter a pipe on descriptor 3 and names
//                it as the last argument; the filter writes there the lines
//                CUPS reads from its filters, "PAGE: total <impressions>" and
//                "ATTR: job-impressions=<impressions>", which opp-cups hands
//                to CUPS on its standard error (page_log and
//                job-impressions-completed)
//
// A job whose pages cannot be counted (raw, a printer language, PostScript
// without %%Page comments) is "not-counted" in the log and LPRng's line,
// and gives no pac line and no PAGE line. A run that printed nothing
// (a refused document, a delivery to try again) is logged, and LPRng gets
// its line; pac and CUPS, which add up pages, get nothing. A job the
// spooler removes while it prints (it sends SIGTERM, or SIGINT from BSD
// lpd's lprm) is "removed": what of it went into pipes and the printer's
// buffer is unknown when the filter is told to end, so its pages and bytes
// are "not-counted", and only the log and LPRng get its line. Values are bytes
// as the spooler gave them, except that blanks, quotes and control bytes,
// which would split a field or a line, become '_'.
#ifndef ORVEX_FILTER_ACCOUNTING_H_
#define ORVEX_FILTER_ACCOUNTING_H_

#include <ctime>
#include <optional>
#include <string>

#include "util/exit_codes.h"
#include "util/job_identity.h"
#include "util/page_counts.h"
#include "util/unique_fd.h"

namespace orvex {

struct AppContext;

// What one run of the filter did for its job.
struct AccountingRecord {
  std::time_t time = 0;
  JobIdentity job;
  // "PostScript", "PDF", ..., or "raw" for a raw queue.
  std::string format = "raw";
  // What reached the printer; nullopt: not counted.
  std::optional<PageCounts> counts;
  // The bytes of the job's stream that went into the output; nullopt:
  // not counted.
  std::optional<long long> bytes = 0;
  FilterExit status = FilterExit::kPrinted;
  // The spooler removed the job: `status` is then not the job's.
  bool removed = false;
};

// "printed", "try-again", "dropped" or "removed".
const char* AccountingStatus(const AccountingRecord& record);

// The lines of each destination for `record`; empty where that destination
// gets nothing.
std::string AccountingLogLine(const AccountingRecord& record);
std::string PacLine(const AccountingRecord& record);
std::string LprngAccountingLine(const AccountingRecord& record);
std::string CupsAccountingLines(const AccountingRecord& record);

// The spooler's accounting descriptor (3), taken before the filter opens
// anything and closed at 3, so that no child inherits it: invalid when the
// spooler gave none.
UniqueFd TakeAccountingDescriptor();

// Logs `record` and writes it where the context's spooler expects it: to
// `accountingFile` (BSD lpd) or `descriptor` (LPRng, opp-cups), when the
// spooler named an accounting destination. Failures to write are reported
// and change nothing else.
void WriteAccounting(const AppContext& context, const AccountingRecord& record,
                     const std::optional<std::string>& accountingFile, const UniqueFd& descriptor);

// The record of a job the spooler removes. The spooler's signal may come
// while the filter is in the C library's stdio, malloc or syslog, so its
// handler may only write(2) what was formatted before: every line is made
// here, with `record`'s identity and format as "removed" and nothing
// counted, and the handler fills in the time. Called again, it replaces
// the lines (the format is learnt once the job started); `descriptor` must
// outlive the job.
void PrepareRemovalRecord(const AppContext& context, const AccountingRecord& record,
                          const std::optional<std::string>& accountingFile, const UniqueFd& descriptor);
// The run's own record is about to be written: the removal's is then never
// written, so that no run has two.
void RetireRemovalRecord();
// For the signal handler: writes the prepared record to the system log and
// LPRng's destination, once, with write(2) and the like only. Writes to a
// destination that does not take them can block: the caller bounds that.
void WriteRemovalRecord();

}  // namespace orvex

#endif  // ORVEX_FILTER_ACCOUNTING_H_
