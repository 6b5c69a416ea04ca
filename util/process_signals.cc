#include "util/process_signals.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "util/exit_codes.h"
#include "util/report.h"
#include "util/signal_safe.h"
#include "util/signals.h"
#include "util/subprocess.h"

namespace orvex {

void InstallFatalSignalHandlers() {
  PrepareStackDump();
  for (int signal : {SIGABRT, SIGSEGV, SIGILL, SIGBUS, SIGFPE}) InstallSignal(signal, OnFatalSignal);
}

ChildReaping::ChildReaping() {
  struct sigaction action {};
  action.sa_handler = OnChildExit;
  sigemptyset(&action.sa_mask);
  // The job stream's reads and writes resume after a child ends.
  action.sa_flags = SA_RESTART;
  sigaction(SIGCHLD, &action, &previous_);
}

ChildReaping::~ChildReaping() { sigaction(SIGCHLD, &previous_, nullptr); }

// The handler may interrupt stdio or malloc, so it writes with write(2) and
// ends with _exit: nothing that could take a lock or run exit handlers.
void OnFatalSignal(int signal) {
  SafeWriter(2).Text("Caught fatal signal ").Int(signal).Text("!! Aborting.\n");
  DumpStack();
  _exit(FatalSignalExit(signal));
}

// Reaps every child that has ended, without ever blocking: a blocking wait
// here would wait for the I/O program, which waits for the end of its input,
// which the interrupted filter can then never close.
void OnChildExit(int) {
  int saved_errno = errno;
  for (;;) {
    int status = 0;
    pid_t child = waitpid(-1, &status, WNOHANG);
    if (child == 0) break;
    if (child < 0) {
      if (errno == EINTR) continue;
      if (errno != ECHILD) SafeWriteError("wait", errno);
      break;
    }
    NoteChildExit(child, status);
    if (IsDebug()) {
      SafeWriter out(2);
      if (WIFSIGNALED(status)) {
        out.Text("Child ").Int(child).Text(" died with signal ").Int(WTERMSIG(status)).Text("\n");
      } else {
        out.Text("Child ").Int(child).Text(" exited with value ").Int(WEXITSTATUS(status)).Text("\n");
      }
    }
  }
  errno = saved_errno;
}

}  // namespace orvex
