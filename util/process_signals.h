// The signal handlers of a program that runs a job (the filter, the
// PostScript stage). They are process-wide, so they belong to the program's
// main road, which installs them before anything else runs; no library
// installs a handler of its own.
//
//   InstallFatalSignalHandlers  SIGABRT, SIGSEGV, SIGILL, SIGBUS and SIGFPE
//                               write "Caught fatal signal N!! Aborting." and
//                               a stack dump, and end the process at once
//                               with status 100 + N: nothing is released or
//                               saved. For the whole life of the process.
//   ChildReaping                while it lives, SIGCHLD reaps every child
//                               that has ended, without blocking, and keeps
//                               its status for Subprocess::Wait
//                               (NoteChildExit); the disposition from before
//                               comes back when it goes. One at a time.
#ifndef ORVEX_UTIL_PROCESS_SIGNALS_H_
#define ORVEX_UTIL_PROCESS_SIGNALS_H_

#include <csignal>

namespace orvex {

void InstallFatalSignalHandlers();

class ChildReaping {
 public:
  ChildReaping();
  ~ChildReaping();
  ChildReaping(const ChildReaping&) = delete;
  ChildReaping& operator=(const ChildReaping&) = delete;

 private:
  struct sigaction previous_ {};
};

// The handlers themselves, for tests that call them directly.
void OnFatalSignal(int signal);
void OnChildExit(int signal);

}  // namespace orvex

#endif  // ORVEX_UTIL_PROCESS_SIGNALS_H_
