// Runs a piece of a test in a forked child, for code that changes
// process-wide state for good (exit handlers, credentials) or must be seen
// from outside (exit status).
#ifndef ORVEX_TESTS_SUPPORT_CHILD_PROCESS_H_
#define ORVEX_TESTS_SUPPORT_CHILD_PROCESS_H_

#include <sys/types.h>

#include <functional>

namespace orvex::test {

constexpr uid_t kNobodyUid = 65534;
constexpr gid_t kNobodyGid = 65534;

enum class ChildEnd {
  kReturn,  // the body's result is the exit status, after exit handlers ran
  kNoExitHandlers,  // _exit with the body's result
};

// Forks, runs `body` in the child and waits. The result is the child's exit
// status, or KilledBy(n) (program_run.h) when signal n ended it.
// With `as_nobody`, a child running as root first drops to nobody, so that
// file permissions apply to it.
int RunInChild(const std::function<int()>& body, ChildEnd end = ChildEnd::kNoExitHandlers,
               bool as_nobody = false);

}  // namespace orvex::test

#endif  // ORVEX_TESTS_SUPPORT_CHILD_PROCESS_H_
