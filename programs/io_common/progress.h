// Progress of a delivery for the printer's log: how many bytes the printer
// has been handed, said at most every few seconds while the job goes out.
#ifndef ORVEX_PROGRAMS_IO_COMMON_PROGRESS_H_
#define ORVEX_PROGRAMS_IO_COMMON_PROGRESS_H_

#include <chrono>
#include <cstdint>
#include <string>

namespace orvex::io {

class Progress {
 public:
  // `destination` names the printer in the lines: "sent 1048576 bytes to X".
  explicit Progress(std::string destination);

  // Counts `bytes` more sent, and says the total when the last line is
  // older than the interval.
  void Add(uint64_t bytes);
  uint64_t total() const { return total_; }

 private:
  std::string destination_;
  uint64_t total_ = 0;
  std::chrono::steady_clock::time_point last_said_;
};

}  // namespace orvex::io

#endif  // ORVEX_PROGRAMS_IO_COMMON_PROGRESS_H_
