#include "filter/accounting.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "backend/backend.h"
#include "config/context.h"
#include "util/helpers.h"
#include "util/report.h"

namespace orvex {
namespace {

constexpr int kAccountingDescriptor = 3;

// A field as one token: blanks and control bytes would split it or the line.
std::string Token(const std::string& value) {
  std::string out = value;
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte == 0x7F || c == '\'') c = '_';
  }
  return out;
}

std::string TimeText(std::time_t time) {
  std::tm local{};
  char text[32] = "";
  if (localtime_r(&time, &local)) std::strftime(text, sizeof text, "%Y-%m-%d-%H:%M:%S", &local);
  return text;
}

// "key=value" (separator "=") or "'-kvalue'" (separator "", quote "'"),
// each field after a blank, in the record's order.
std::string Fields(const AccountingRecord& record, const char* const keys[13], const char* separator,
                   const char* quote = "") {
  const std::optional<PageCounts>& counts = record.counts;
  const std::string values[13] = {
      TimeText(record.time),
      Token(record.job.queue),
      Token(record.job.user),
      Token(record.job.host),
      Token(record.job.id),
      Token(record.job.name),
      Token(record.format),
      counts ? std::to_string(counts->pages) : "not-counted",
      counts ? std::to_string(counts->copies) : "",
      counts ? std::to_string(counts->sheets) : "",
      counts ? std::to_string(counts->impressions) : "",
      std::to_string(record.bytes),
      AccountingStatus(record.status),
  };
  std::string line;
  for (int i = 0; i < 13; ++i) {
    if (!counts && (i >= 8 && i <= 10)) continue;
    line += ' ';
    line += quote;
    line += keys[i];
    line += separator;
    line += values[i];
    line += quote;
  }
  return line;
}

// LPRng's af= forms that are not files: "|program" and "host%port".
bool IsProgramOrServer(const std::string& destination) {
  return destination.rfind('|', 0) == 0 || destination.find('%') != std::string::npos;
}

bool Charged(const AccountingRecord& record) { return record.counts && record.counts->impressions > 0; }

bool WriteText(int fd, const std::string& text) { return WriteAllToFd(fd, text.data(), text.size()); }

}  // namespace

const char* AccountingStatus(FilterExit status) {
  switch (status) {
    case FilterExit::kPrinted: return "printed";
    case FilterExit::kTryAgain: return "try-again";
    case FilterExit::kDropJob: break;
  }
  return "dropped";
}

std::string AccountingLogLine(const AccountingRecord& record) {
  static const char* const kKeys[13] = {"time",   "queue",  "user",   "host",        "id",    "name",  "format",
                                        "pages",  "copies", "sheets", "impressions", "bytes", "status"};
  return "accounting:" + Fields(record, kKeys, "=");
}

std::string PacLine(const AccountingRecord& record) {
  if (!Charged(record)) return {};
  char pages[32];
  std::snprintf(pages, sizeof pages, "%7.2f", static_cast<double>(record.counts->impressions));
  return std::string(pages) + "\t" + Token(record.job.host) + ":" + Token(record.job.user) + "\n";
}

std::string LprngAccountingLine(const AccountingRecord& record) {
  static const char* const kKeys[13] = {"-t", "-P", "-n", "-H", "-j", "-J", "-F",
                                        "-p", "-C", "-s", "-i", "-b", "-S"};
  return "opp-filter" + Fields(record, kKeys, "", "'") + "\n";
}

std::string CupsAccountingLines(const AccountingRecord& record) {
  if (!Charged(record)) return {};
  const std::string impressions = std::to_string(record.counts->impressions);
  return "PAGE: total " + impressions + "\nATTR: job-impressions=" + impressions + "\n";
}

UniqueFd TakeAccountingDescriptor() {
  return UniqueFd(fcntl(kAccountingDescriptor, F_DUPFD_CLOEXEC, kAccountingDescriptor + 1));
}

void WriteAccounting(const AppContext& context, const AccountingRecord& record,
                     const std::optional<std::string>& accountingFile, const UniqueFd& descriptor) {
  ReportRaw("%s", AccountingLogLine(record).c_str());
  if (!accountingFile || !context.backend) return;
  switch (context.backend->id()) {
    case kBsdBackEnd: {
      const std::string line = PacLine(record);
      if (line.empty()) return;
      // lpd's own filters append only to a file that is there: a queue
      // whose af= file was never made keeps no accounts.
      UniqueFd file(open(accountingFile->c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY));
      if (!file && errno == ENOENT) return;
      if (!file || !WriteText(file.get(), line)) {
        Report("Cannot write the job's accounting to %s: %s", accountingFile->c_str(), std::strerror(errno));
      }
      return;
    }
    case kLprngBackEnd:
    case kCupsBackEnd: {
      const bool lprng = context.backend->id() == kLprngBackEnd;
      const std::string lines = lprng ? LprngAccountingLine(record) : CupsAccountingLines(record);
      if (lines.empty()) return;
      UniqueFd file;
      int fd = descriptor.get();
      // LPRng opens a program's or a server's destination for its filters;
      // an af= file it only names, and never creates.
      if (!descriptor && lprng && !IsProgramOrServer(*accountingFile)) {
        file = UniqueFd(open(accountingFile->c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY));
        if (!file && errno == ENOENT) return;
        fd = file.get();
      }
      if (fd < 0) return;
      if (!WriteText(fd, lines)) {
        Report("Cannot write the job's accounting to %s: %s", accountingFile->c_str(), std::strerror(errno));
      }
      return;
    }
    default:
      return;
  }
}

}  // namespace orvex
