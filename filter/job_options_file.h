// The BSD lpd job-options file: the job's option string on line 1 and the
// queue the job is for on line 2, written by the package's print command.
//
// Each line ends at a line feed, a carriage return or the end of the file,
// and is taken whole however long it is: a long option string is never cut
// and its rest never read as the queue name. The parser works on bytes so
// that it can be tried on any input without a file.
#ifndef ORVEX_FILTER_JOB_OPTIONS_FILE_H_
#define ORVEX_FILTER_JOB_OPTIONS_FILE_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvex {

// The largest file the filter reads. opp-lpr writes far less (its option
// string is bounded well below this); a larger file was not written by it,
// and is refused rather than read into memory.
inline constexpr size_t kJobOptionsFileMaxBytes = 64 * 1024;

struct JobOptionsFile {
  std::string options;
  // Nullopt when the file ends before a second line begins; an empty line 2
  // is an empty name.
  std::optional<std::string> queue;
};

JobOptionsFile ParseJobOptionsFile(std::string_view bytes);

}  // namespace orvex

#endif  // ORVEX_FILTER_JOB_OPTIONS_FILE_H_
