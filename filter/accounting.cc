#include "filter/accounting.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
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
      record.bytes ? std::to_string(*record.bytes) : "not-counted",
      AccountingStatus(record),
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

// The time as TimeText and syslog(3) write it, for the signal handler:
// plain arithmetic on the seconds, with the zone's offset of when the
// lines were made.
constexpr size_t kLogStampSize = 15;  // "Dec 16 13:45:09"

void PutDigits(char* at, long value, int width) {
  for (int i = width - 1; i >= 0; --i, value /= 10) at[i] = static_cast<char>('0' + value % 10);
}

struct CivilTime {
  int year;
  unsigned month, day;
  long seconds;  // of the day
};

CivilTime LocalCivil(std::time_t now, long offset) {
  using namespace std::chrono;
  const sys_seconds local{seconds(now + offset)};
  const sys_days day = floor<days>(local);
  const year_month_day date{day};
  return {static_cast<int>(date.year()), static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
          static_cast<long>((local - day).count())};
}

void PutClock(char* at, long seconds) {
  PutDigits(at, seconds / 3600, 2);
  at[2] = ':';
  PutDigits(at + 3, seconds / 60 % 60, 2);
  at[5] = ':';
  PutDigits(at + 6, seconds % 60, 2);
}

void PutTimeText(char* at, const CivilTime& t) {
  PutDigits(at, t.year, 4);
  at[4] = '-';
  PutDigits(at + 5, t.month, 2);
  at[7] = '-';
  PutDigits(at + 8, t.day, 2);
  at[10] = '-';
  PutClock(at + 11, t.seconds);
}

void PutLogStamp(char* at, const CivilTime& t) {
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  std::memcpy(at, kMonths + 3 * (t.month - 1), 3);
  at[3] = ' ';
  PutDigits(at + 4, t.day, 2);
  if (at[4] == '0') at[4] = ' ';
  at[6] = ' ';
  PutClock(at + 7, t.seconds);
}

// The removed job's lines, owned by the signal handler's side: made whole
// while the state is kNone, used only once it is kReady.
enum RemovalState : int { kNone, kReady, kWritten };
volatile sig_atomic_t g_removal_state = kNone;

struct RemovalLines {
  // The system log's datagram, "<priority>Mmm dd hh:mm:ss OPP[pid]: accounting: ...",
  // and a socket connected to the log; -1: none.
  std::string log;
  size_t logStamp = 0, logTime = 0;
  int logSocket = -1;
  // LPRng's line, for `descriptor` or appended to `file`; empty: none.
  std::string lprng;
  size_t lprngTime = 0;
  int descriptor = -1;
  std::string file;
  long offset = 0;
};
RemovalLines g_removal;

void WriteQuietly(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

int ConnectToSystemLog() {
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "/dev/log");
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

}  // namespace

const char* AccountingStatus(const AccountingRecord& record) {
  if (record.removed) return "removed";
  switch (record.status) {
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
  // The descriptor is the filter's alone: a child that inherited it (the
  // stage, sed, the I/O program) would hold LPRng's accounting pipe or
  // opp-cups's open after the filter ended.
  UniqueFd taken(fcntl(kAccountingDescriptor, F_DUPFD_CLOEXEC, kAccountingDescriptor + 1));
  if (taken) close(kAccountingDescriptor);
  return taken;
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

void PrepareRemovalRecord(const AppContext& context, const AccountingRecord& base,
                          const std::optional<std::string>& accountingFile, const UniqueFd& descriptor) {
  // The handler must find the lines whole, and the old ones may be in use.
  sigset_t ending, saved;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  pthread_sigmask(SIG_BLOCK, &ending, &saved);
  if (g_removal_state != kWritten) {
    g_removal_state = kNone;
    AccountingRecord record = base;
    record.removed = true;
    record.counts.reset();
    record.bytes.reset();
    const std::time_t now = std::time(nullptr);
    record.time = now;
    std::tm local{};
    localtime_r(&now, &local);
    g_removal.offset = local.tm_gmtoff;
    const std::string time = TimeText(now);

    const std::string line = AccountingLogLine(record);
    const std::string head = "<" + std::to_string(LOG_LPR | LOG_ERR) + ">";
    g_removal.log = head + std::string(kLogStampSize, ' ') + " OPP[" + std::to_string(getpid()) + "]: " + line;
    g_removal.logStamp = head.size();
    g_removal.logTime = g_removal.log.find(time);
    if (g_removal.logSocket < 0) g_removal.logSocket = ConnectToSystemLog();

    g_removal.lprng.clear();
    g_removal.file.clear();
    g_removal.descriptor = -1;
    if (accountingFile && context.backend && context.backend->id() == kLprngBackEnd) {
      g_removal.lprng = LprngAccountingLine(record);
      g_removal.lprngTime = g_removal.lprng.find(time);
      if (descriptor) {
        g_removal.descriptor = descriptor.get();
      } else if (!IsProgramOrServer(*accountingFile)) {
        g_removal.file = *accountingFile;
      }
    }
    g_removal_state = kReady;
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

void RetireRemovalRecord() { g_removal_state = kWritten; }

void WriteRemovalRecord() {
  if (g_removal_state != kReady) return;
  g_removal_state = kWritten;
  const int saved_errno = errno;
  const CivilTime now = LocalCivil(std::time(nullptr), g_removal.offset);
  if (g_removal.logTime != std::string::npos) PutTimeText(g_removal.log.data() + g_removal.logTime, now);
  PutLogStamp(g_removal.log.data() + g_removal.logStamp, now);
  if (g_removal.logSocket >= 0) send(g_removal.logSocket, g_removal.log.data(), g_removal.log.size(), MSG_NOSIGNAL);
  if (!g_removal.lprng.empty()) {
    if (g_removal.lprngTime != std::string::npos) PutTimeText(g_removal.lprng.data() + g_removal.lprngTime, now);
    if (g_removal.descriptor >= 0) {
      WriteQuietly(g_removal.descriptor, g_removal.lprng);
    } else if (!g_removal.file.empty()) {
      const int fd = open(g_removal.file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY);
      if (fd >= 0) {
        WriteQuietly(fd, g_removal.lprng);
        close(fd);
      }
    }
  }
  errno = saved_errno;
}

}  // namespace orvex
