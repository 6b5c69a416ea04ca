// The BSD lpd job-options file, written by the package's print command
// (opp-lpr) and read by the filter: both sides use this definition.
//
// Name: SystemPaths::jobOptionsPrefix followed by the id that lpd hands the
// filter as -i<id> (lpr's indent option). Contents: two lines, the job's
// option string and the queue the job is for. Each line ends at a line
// feed, a carriage return or the end of the file, and is taken whole
// however long it is: a long option string is never cut and its rest
// never read as the queue name.
//
// Trust: the directory is shared, so the writer creates the file
// exclusively, never through a link, owned by the submitting user and
// readable by all; the reader takes only a regular file of the job's user
// or of root, and none larger than kJobOptionsFileMaxBytes. The parser
// works on bytes so that it can be tried on any input without a file.
#ifndef ORVEX_UTIL_JOB_OPTIONS_FORMAT_H_
#define ORVEX_UTIL_JOB_OPTIONS_FORMAT_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "util/paths.h"
#include "util/status.h"

namespace orvex {

// The largest file the filter reads, and so the largest the print command
// writes: a larger file was not written by it, and is refused rather than
// read into memory.
inline constexpr size_t kJobOptionsFileMaxBytes = 64 * 1024;

struct JobOptionsFile {
  std::string options;
  // Nullopt when the file ends before a second line begins; an empty line 2
  // is an empty name.
  std::optional<std::string> queue;
};

// The file named by the id `id`.
std::string JobOptionsFilePath(const SystemPaths& paths, std::string_view id);

JobOptionsFile ParseJobOptionsFile(std::string_view bytes);

// The file's bytes, which ParseJobOptionsFile reads back as `options` and
// `queue`; refused (Never, the reason in words for the user) when either
// holds a line end, the queue name is empty, or the file would be larger
// than kJobOptionsFileMaxBytes.
Result<std::string> FormatJobOptionsFile(std::string_view options, std::string_view queue);

}  // namespace orvex

#endif  // ORVEX_UTIL_JOB_OPTIONS_FORMAT_H_
