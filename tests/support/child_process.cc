#include "tests/support/child_process.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "tests/support/program_run.h"

namespace orvex::test {

int RunInChild(const std::function<int()>& body, ChildEnd end, bool as_nobody) {
  // A child handler installed by an earlier test must not reap this child
  // before it is waited for.
  struct sigaction dfl {};
  struct sigaction previous {};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGCHLD, &dfl, &previous);
  std::fflush(nullptr);
  pid_t child = fork();
  if (child < 0) {
    sigaction(SIGCHLD, &previous, nullptr);
    return -1;
  }
  if (child == 0) {
    if (as_nobody && geteuid() == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(kNobodyGid) != 0 || setuid(kNobodyUid) != 0) _exit(250);
    }
    // Nothing may leave the child but its exit status: an exception caught
    // by the test framework would run the remaining tests a second time.
    int result = 251;
    try {
      result = body();
    } catch (...) {
      _exit(252);
    }
    if (end == ChildEnd::kReturn) std::exit(result);
    _exit(result);
  }
  int status = 0;
  pid_t got;
  do {
    got = waitpid(child, &status, 0);
  } while (got < 0 && errno == EINTR);
  sigaction(SIGCHLD, &previous, nullptr);
  if (got < 0) return -1;
  if (WIFSIGNALED(status)) return KilledBy(WTERMSIG(status));
  return WEXITSTATUS(status);
}

}  // namespace orvex::test
