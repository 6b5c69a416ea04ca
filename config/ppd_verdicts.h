// Whether a PPD file loads, settled without keeping its model.
//
// Start-up must warn about every configured printer whose PPD does not load,
// in document order, but only the job's printer needs a model. PpdVerdicts
// answers "would LoadPpd return a model for this path?" and remembers the
// answer per file in "<root>/cache/ppd-verdicts", so that later jobs answer
// with one stat and a read of the file's first and last blocks instead of a
// full parse.
//
// The cache is a security boundary: a planted "loads" verdict would hide a
// broken PPD, a planted "fails" one would invent warnings. It is read only
// when the package root, the cache directory and the cache file are owned by
// root or by the owner of the package root (who can already replace the
// programs in filters/), and none of them is writable by group or others.
// "cache" may be a symbolic link to a directory (an installed package keeps
// /usr read-only and its cache in /var/cache): only the root's owner can
// have put it there, and the directory it reaches must pass the same test.
// The file itself is never followed through a link. It is written only by
// such an owner, atomically: jobs, which run as the spooler's user, read a
// cache that the administrator fills (opp-ppd --update-cache). An entry is keyed by the file's identity (device,
// inode) and its content witnesses (size, modification and status-change
// times in nanoseconds, a digest of its first and last 4 KiB); the
// status-change time moves with every write and cannot be set back without
// privilege. Each entry carries its own checksum: a damaged or unknown entry
// counts as absent, and an absent one is settled by a full read.
#ifndef ORVEX_CONFIG_PPD_VERDICTS_H_
#define ORVEX_CONFIG_PPD_VERDICTS_H_

#include <memory>
#include <string>
#include <unordered_map>

#include "ppd/model.h"

#include "util/status.h"
#include "util/unique_fd.h"

namespace orvex {

// LoadPpd for a configured printer. A file that does not load fails
// (Never) with "PPD file <path>: <reason and line>", which is also said on
// standard error (the printer's log).
Result<std::unique_ptr<PpdFile>> LoadPrinterPpd(const std::string& path);

class PpdVerdicts {
 public:
  // `root`: the package root; empty means no cache, every answer is a full
  // read.
  explicit PpdVerdicts(const std::string& root);
  PpdVerdicts(const PpdVerdicts&) = delete;
  PpdVerdicts& operator=(const PpdVerdicts&) = delete;

  // Exactly whether LoadPpd(path) returns a model now.
  bool Loads(const std::string& path);

  // Writes the verdicts learnt since the cache was read, when this process
  // may write the cache. Failures leave the old cache (or none) in place.
  // True when the cache holds every verdict this process knows.
  bool Save();

 private:
  struct Verdict {
    bool loads = false;
    // Looked up or learnt by this process: kept first when the cache is
    // trimmed.
    bool used = false;
  };

  void Read();

  UniqueFd root_;
  bool trusted_ = false;
  bool writable_ = false;
  bool dirty_ = false;
  uid_t owner_ = 0;
  std::unordered_map<std::string, Verdict> verdicts_;
};

}  // namespace orvex

#endif  // ORVEX_CONFIG_PPD_VERDICTS_H_
