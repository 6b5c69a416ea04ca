#include "filter/job_options_file.h"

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

}  // namespace

JobOptionsFile ParseJobOptionsFile(std::string_view bytes) {
  JobOptionsFile file;
  size_t at = 0;
  file.options = NextLine(bytes, at);
  if (at < bytes.size()) file.queue = std::string(NextLine(bytes, at));
  return file;
}

}  // namespace orvex
