#include "tests/programs/io_run.h"

#include <chrono>

#include "tests/support/program_run.h"

namespace orvex::test {

std::string BuiltProgram(const std::string& name) {
  return std::string(ORVEX_PROGRAMS_DIR) + "/" + name + "/" + name;
}

IoRun RunIoProgram(const IoInvocation& invocation) {
  const auto start = std::chrono::steady_clock::now();
  // The filter hands both of a program's output streams to its log.
  ProgramResult result = RunProgram({.program = invocation.program,
                                     .args = invocation.args,
                                     .drop = {"ORVEX_*"},
                                     .env = invocation.env,
                                     .input = invocation.input,
                                     .input_fd = invocation.input_fd,
                                     .out = ProgramOutput::Other(),
                                     .err = ProgramOutput::Capture(),
                                     .user = invocation.user,
                                     .limit = invocation.limit});
  IoRun run;
  run.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  run.status = result.status;
  run.err = std::move(result.err);
  return run;
}

}  // namespace orvex::test
