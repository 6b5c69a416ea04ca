// The queue's status line while a job waits for its printer: what lpq shows
// for the active job under BSD lpd, which keeps it in the status file of
// the queue's spool directory (printcap `st`, "status" by default).
//
// The file is opened once, when there is first something to say: its last
// component is never followed as a link, it must be a regular file, and
// the directory that holds it must be writable by no one but its owner
// (root or this process's user) and, when its group may write, this
// process's own groups, so that nobody else can slip another file in its
// place. A file that fails those checks is said once in the log and left
// alone; the job goes on without a status. The text it held when it was
// opened goes back in when the printer is reached again.
#ifndef ORVEX_PROGRAMS_IO_COMMON_QUEUE_STATUS_H_
#define ORVEX_PROGRAMS_IO_COMMON_QUEUE_STATUS_H_

#include <optional>
#include <string>

#include "util/unique_fd.h"

namespace orvex::io {

class QueueStatus {
 public:
  // `path` empty: there is no status to write.
  explicit QueueStatus(std::string path);
  QueueStatus(const QueueStatus&) = delete;
  QueueStatus& operator=(const QueueStatus&) = delete;

  // Makes `line` (without line feed) the queue's status.
  void Show(const std::string& line);
  // Puts back the status that the first Show replaced; nothing when Show
  // was never called.
  void Restore();

 private:
  // The file's descriptor, opened and checked at the first call.
  int File();
  void Replace(const std::string& content);

  std::string path_;
  bool tried_ = false;
  UniqueFd file_;
  std::optional<std::string> replaced_;
};

}  // namespace orvex::io

#endif  // ORVEX_PROGRAMS_IO_COMMON_QUEUE_STATUS_H_
