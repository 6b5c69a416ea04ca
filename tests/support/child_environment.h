// The environment and argument vector of a test's child, made before
// fork(): the child of a process with threads (the tests' receivers and
// printers) must not allocate, since another thread may have held the
// allocator's lock at the fork, and setenv allocates.
#ifndef ORVEX_TESTS_SUPPORT_CHILD_ENVIRONMENT_H_
#define ORVEX_TESTS_SUPPORT_CHILD_ENVIRONMENT_H_

#include <map>
#include <string>
#include <vector>

namespace orvex::test {

// This process's environment without the variables `drop` names (a name,
// or a prefix followed by '*') and those `settings` names; then `settings`,
// where an empty value leaves the name unset.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& drop,
                                          const std::map<std::string, std::string>& settings);

// Pointers into `texts` for execve, null-terminated; valid while `texts`
// is unchanged.
std::vector<char*> Pointers(std::vector<std::string>& texts);

}  // namespace orvex::test

#endif  // ORVEX_TESTS_SUPPORT_CHILD_ENVIRONMENT_H_
