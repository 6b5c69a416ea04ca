#include "util/job_options_format.h"

namespace orvex {
namespace {

// The line starting at `at` without its end; `at` moves past the end, which
// is one byte (a carriage return followed by a line feed ends one line, and
// the line feed then ends an empty one).
std::string_view NextLine(std::string_view bytes, size_t& at) {
  size_t end = bytes.find_first_of("\r\n", at);
  if (end == std::string_view::npos) end = bytes.size();
  std::string_view line = bytes.substr(at, end - at);
  at = end < bytes.size() ? end + 1 : end;
  return line;
}

bool HasLineEnd(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

std::string JobOptionsFilePath(const SystemPaths& paths, std::string_view id) {
  return paths.jobOptionsPrefix + std::string(id);
}

JobOptionsFile ParseJobOptionsFile(std::string_view bytes) {
  JobOptionsFile file;
  size_t at = 0;
  file.options = NextLine(bytes, at);
  if (at < bytes.size()) file.queue = std::string(NextLine(bytes, at));
  return file;
}

Result<std::string> FormatJobOptionsFile(std::string_view options, std::string_view queue) {
  if (HasLineEnd(options)) return Status::Never("an option holds a line end");
  if (queue.empty() || HasLineEnd(queue)) {
    return Status::Never("the queue name is empty or holds a line end");
  }
  std::string bytes;
  bytes.reserve(options.size() + queue.size() + 2);
  bytes.append(options).append("\n").append(queue).append("\n");
  if (bytes.size() > kJobOptionsFileMaxBytes) {
    return Status::Never("the options make a job-options file of " + std::to_string(bytes.size()) +
                         " bytes, more than the " + std::to_string(kJobOptionsFileMaxBytes) +
                         " bytes the filter reads");
  }
  return bytes;
}

}  // namespace orvex
