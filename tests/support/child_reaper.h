// A SIGCHLD handler of the kind the filter installs: it reaps every ended
// child without blocking and notes each status with NoteChildExit. The
// object installs it and puts the previous disposition back when it goes.
#ifndef ORVEX_TESTS_SUPPORT_CHILD_REAPER_H_
#define ORVEX_TESTS_SUPPORT_CHILD_REAPER_H_

#include <signal.h>
#include <sys/types.h>

namespace orvex::test {

class ChildReaper {
 public:
  ChildReaper();
  ~ChildReaper();
  ChildReaper(const ChildReaper&) = delete;
  ChildReaper& operator=(const ChildReaper&) = delete;

  // Whether the handler has reaped `child` since the object was made.
  static bool Reaped(pid_t child);

 private:
  struct sigaction previous_ {};
};

}  // namespace orvex::test

#endif  // ORVEX_TESTS_SUPPORT_CHILD_REAPER_H_
