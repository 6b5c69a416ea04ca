#include "programs/io_common/say.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace orvex::io {
namespace {

std::string& ProgramName() {
  static std::string name = "orvex";
  return name;
}

}  // namespace

void SetProgramName(const char* argv0) {
  if (!argv0 || !*argv0) return;
  const char* slash = std::strrchr(argv0, '/');
  ProgramName() = slash ? slash + 1 : argv0;
}

void Say(const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // One write per line, so that lines of programs sharing the log do not mix.
  std::string line = ProgramName() + ": " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

int Finish(const Failure& failure) {
  Say("%s", failure.message.c_str());
  return static_cast<int>(failure.outcome);
}

}  // namespace orvex::io
