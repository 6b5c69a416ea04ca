// Runs a program of the package the way its callers do: given arguments,
// standard input and environment changes; its exit status and output.
#ifndef ORVEX_TESTS_SUPPORT_PROGRAM_RUN_H_
#define ORVEX_TESTS_SUPPORT_PROGRAM_RUN_H_

#include <map>
#include <string>
#include <vector>

namespace orvex::test {

struct ProgramResult {
  int status = -1;  // exit status, or 1000 + signal
  std::string out;
  std::string err;
};

// argv[0] is the program's path. In `env`, an empty value unsets the
// variable. Standard input is `input`.

ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& input = "",
                         const std::map<std::string, std::string>& env = {});

}  // namespace orvex::test

#endif  // ORVEX_TESTS_SUPPORT_PROGRAM_RUN_H_
