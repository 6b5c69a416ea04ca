/*
 * Decides whether a PPD file parses and remembers the answer between runs. The constructor judges
 * the package root's owner and mode and, if they pass, fills a map from stored lines. A query
 * builds a key from the open file, answers from the map on a match, and otherwise parses the file
 * and records the result. Saving turns the map back into text and renames it into place. Reader
 * and writer share the header, the line format and the directory check, so a change to one side
 * must be matched on the other.
 */
#include "config/ppd_verdicts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "ppd/reader.h"
#include "util/helpers.h"

namespace orvex {

Result<std::unique_ptr<PpdFile>> LoadPrinterPpd(const std::string& path) {
  PpdLoad load = LoadPpdFile(path.c_str());
  if (load.ppd) return std::move(load.ppd);
  const std::string line = "PPD file " + path + ": " + DescribePpdProblem(load.problem);
  std::fprintf(stderr, "%s\n", line.c_str());
  return Status::Never(line);
}
namespace {

constexpr char kCacheDir[] = "cache";
constexpr char kCacheFile[] = "ppd-verdicts";
// Read compares this byte for byte and ignores a file that starts otherwise, so a new text here
// discards all stored verdicts.
constexpr std::string_view kHeader = "orvexprint ppd-verdicts 1\n";
// Far above any real server's printer count; bounds what a stale cache of
// files long gone can grow to.
constexpr size_t kMaxEntries = 16384;
// FileKey's buffer limits a key to 199 characters, so its line takes at most 219 bytes; 16384 such
// lines make 3588096 bytes, below this limit of 4194304.
constexpr off_t kMaxCacheBytes = 4 << 20;
constexpr size_t kEdgeBytes = 4096;

// Passing an earlier result as `hash` continues it: the digest of two blocks in turn equals that
// of their bytes joined.
uint64_t Fnv1a(std::string_view bytes, uint64_t hash = 0xcbf29ce484222325ULL) {
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// With owner 500, a directory of user 500 or root passes at mode 0755 and fails at 0775.
bool TrustedOwner(const struct stat& info, uid_t owner) {
  return (info.st_uid == 0 || info.st_uid == owner) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The cache directory under `root`, when its owner and mode can be trusted.
// A link is followed: it lies in the trusted root, and what it reaches is
// checked as the directory itself would be.
UniqueFd OpenCacheDir(int root, uid_t owner) {
  UniqueFd dir(openat(root, kCacheDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat info;
  if (!dir || fstat(dir.get(), &info) != 0 || !TrustedOwner(info, owner)) return UniqueFd();
  return dir;
}

// Identity and content witnesses of the open regular file `fd`; nullopt when
// its edges cannot be read.
std::optional<std::string> FileKey(int fd, const struct stat& info) {
  std::string edges(2 * kEdgeBytes, '\0');
  ssize_t head = pread(fd, edges.data(), kEdgeBytes, 0);
  // A file of 10000 bytes has its tail read from 5904; one under 4096 bytes is read from 0 twice,
  // which still gives a repeatable digest.
  off_t tail_at = std::max<off_t>(0, info.st_size - static_cast<off_t>(kEdgeBytes));
  ssize_t tail = pread(fd, edges.data() + kEdgeBytes, kEdgeBytes, tail_at);
  if (head < 0 || tail < 0) return std::nullopt;
  uint64_t digest = Fnv1a(std::string_view(edges.data(), static_cast<size_t>(head)));
  digest = Fnv1a(std::string_view(edges.data() + kEdgeBytes, static_cast<size_t>(tail)), digest);
  char key[200];
  std::snprintf(key, sizeof key, "%" PRIx64 " %" PRIx64 " %" PRIx64 " %" PRIx64 ".%lx %" PRIx64 ".%lx %016" PRIx64,
                static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                static_cast<uint64_t>(info.st_size), static_cast<uint64_t>(info.st_mtim.tv_sec),
                static_cast<unsigned long>(info.st_mtim.tv_nsec), static_cast<uint64_t>(info.st_ctim.tv_sec),
                static_cast<unsigned long>(info.st_ctim.tv_nsec), digest);
  return std::string(key);
}

bool SameWitnesses(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The checksum covers the verdict digit too, so a line whose 1 became 0 no longer matches.
std::string EntryLine(const std::string& key, bool loads) {
  std::string body = key + (loads ? " 1" : " 0");
  char sum[20];
  std::snprintf(sum, sizeof sum, " %016" PRIx64 "\n", Fnv1a(body));
  return body + sum;
}

// Splits a line written by EntryLine; nullopt when its checksum disagrees.
std::optional<std::pair<std::string, bool>> ParseEntry(std::string_view line) {
  constexpr size_t kSumField = 17;  // blank and 16 hex digits
  // The 3 stands for the shortest body, a one-character key, a blank and the verdict; it keeps the
  // index size() - 2 below in range.
  if (line.size() < kSumField + 3) return std::nullopt;
  std::string_view body = line.substr(0, line.size() - kSumField);
  char sum[20];
  std::snprintf(sum, sizeof sum, " %016" PRIx64, Fnv1a(body));
  if (line.substr(body.size()) != sum) return std::nullopt;
  char verdict = body.back();
  if (body[body.size() - 2] != ' ' || (verdict != '0' && verdict != '1')) return std::nullopt;
  return std::make_pair(std::string(body.substr(0, body.size() - 2)), verdict == '1');
}

}  // namespace

PpdVerdicts::PpdVerdicts(const std::string& root) {
  // The map still works without a root: a second query for an unchanged file is answered from
  // memory.
  if (root.empty()) return;
  root_.Reset(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat info;
  if (!root_ || fstat(root_.get(), &info) != 0) return;
  owner_ = info.st_uid;
  trusted_ = TrustedOwner(info, owner_);
  writable_ = trusted_ && (geteuid() == 0 || geteuid() == owner_);
  if (trusted_) Read();
}

void PpdVerdicts::Read() {
  UniqueFd dir = OpenCacheDir(root_.get(), owner_);
  if (!dir) return;
  // O_NONBLOCK keeps the open from waiting on a FIFO, which the S_ISREG test then refuses.
  UniqueFd file(openat(dir.get(), kCacheFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info;
  if (!file || fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || !TrustedOwner(info, owner_) ||
      info.st_size > kMaxCacheBytes)
    return;
  std::string text(static_cast<size_t>(info.st_size), '\0');
  size_t got = 0;
  while (got < text.size()) {
    ssize_t n = read(file.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  std::string_view rest = text;
  if (rest.substr(0, kHeader.size()) != kHeader) return;
  rest.remove_prefix(kHeader.size());
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    // A last line without its newline was cut short and is dropped.
    if (end == std::string_view::npos) break;
    if (auto entry = ParseEntry(rest.substr(0, end))) verdicts_[std::move(entry->first)] = {entry->second, false};
    rest.remove_prefix(end + 1);
  }
}

bool PpdVerdicts::Loads(const std::string& path) {
  // The same open(2) that LoadPpd makes.
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  struct stat before;
  if (fstat(fd.get(), &before) != 0 || !S_ISREG(before.st_mode)) {
    // LoadPpd refuses it at once, and says why; a device would be read
    // forever.
    fd.Reset();
    return LoadPrinterPpd(path).ok();
  }
  std::optional<std::string> key = FileKey(fd.get(), before);
  if (key) {
    auto found = verdicts_.find(*key);
    if (found != verdicts_.end()) {
      found->second.used = true;
      return found->second.loads;
    }
  }

  // FileKey used pread, which leaves the file offset alone, so the parse starts at byte 0. The
  // stream now owns the descriptor, hence fileno below.
  Stream stream = StreamFromFd(std::move(fd), "r");
  bool loads = ReadPpd(stream.get()) != nullptr;
  struct stat after;
  // A file that changed while it was read gets no verdict: it may belong to
  // neither version.
  if (key && fstat(fileno(stream.get()), &after) == 0 && SameWitnesses(before, after)) {
    verdicts_[*key] = {loads, true};
    dirty_ = true;
  }
  return loads;
}

bool PpdVerdicts::Save() {
  if (!dirty_) return true;
  if (!writable_) return false;
  dirty_ = false;
  // An existing "cache" is fine here, since OpenCacheDir judges whatever has that name.
  if (mkdirat(root_.get(), kCacheDir, 0755) != 0 && errno != EEXIST) return false;
  UniqueFd dir = OpenCacheDir(root_.get(), owner_);
  if (!dir) return false;

  std::vector<const std::pair<const std::string, Verdict>*> entries;
  entries.reserve(verdicts_.size());
  for (const auto& entry : verdicts_) entries.push_back(&entry);
  // Used entries move to the front, so the cut takes unused ones first: with 16000 used and 1000
  // unused, the 616 dropped are all unused.
  std::stable_partition(entries.begin(), entries.end(), [](const auto* e) { return e->second.used; });
  if (entries.size() > kMaxEntries) entries.resize(kMaxEntries);
  std::string text(kHeader);
  for (const auto* entry : entries) text += EntryLine(entry->first, entry->second.loads);

  const std::string temp = std::string(kCacheFile) + "." + std::to_string(getpid());
  UniqueFd file(openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!file) return false;
  // The umask may have removed read bits at creation; fchmod restores them for jobs that run as
  // another user.
  bool ok = fchmod(file.get(), 0644) == 0 && WriteAllToFd(file.get(), text.data(), text.size());
  file.Reset();
  // Both names lie in one directory, so the rename replaces the old cache in one step and a reader
  // sees either the old or the new file whole.
  if (ok) ok = renameat(dir.get(), temp.c_str(), dir.get(), kCacheFile) == 0;
  if (!ok) unlinkat(dir.get(), temp.c_str(), 0);
  return ok;
}

}  // namespace orvex
