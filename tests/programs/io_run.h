// Runs one of the built I/O programs as the filter starts it: the spooler's
// arguments, ORVEX_* settings in the environment, the job on standard input;
// what it said on standard error and how it ended come back.
#ifndef ORVEX_TESTS_PROGRAMS_IO_RUN_H_
#define ORVEX_TESTS_PROGRAMS_IO_RUN_H_

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace orvex::test {

struct IoRun {
  int status = -1;  // StatusNumber (tests/support/program_run.h) of its end
  std::string err;  // standard output and error
  std::chrono::milliseconds took{0};
};

struct IoInvocation {
  std::string program{};
  std::vector<std::string> args{};  // after argv[0], which is the program
  // Every ORVEX_* variable of the test's own environment is removed first;
  // an empty value unsets.
  std::map<std::string, std::string> env{};
  std::string input{};  // the job, unless input_fd is given
  int input_fd = -1;   // the job as an open descriptor (a pipe, a file)
  uid_t user = 0;      // when not 0 and running as root, the program runs as this user
  std::chrono::seconds limit{120};  // killed (status KilledBy(SIGKILL)) after this
};

IoRun RunIoProgram(const IoInvocation& invocation);

// `name` in the build's programs: ORVEX_PROGRAMS_DIR/<name>/<name>.
std::string BuiltProgram(const std::string& name);

}  // namespace orvex::test

#endif  // ORVEX_TESTS_PROGRAMS_IO_RUN_H_
