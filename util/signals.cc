#include "util/signals.h"

#include <execinfo.h>
#include <unistd.h>

#include "util/signal_safe.h"

#ifndef SA_INTERRUPT
#define SA_INTERRUPT 0
#endif

namespace orvex {

SignalHandler InstallSignal(int signal, SignalHandler handler) {
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = signal == SIGALRM ? SA_INTERRUPT : SA_RESTART;
  if (sigaction(signal, &action, &previous) < 0) return SIG_ERR;
  return previous.sa_handler;
}

void PrepareStackDump() {
  void* frame[1];
  backtrace(frame, 1);
}

void DumpStack() {
  SafeWriter out(2);
  out.Text("Process ").Int(getpid()).Text(" Stack dump:\n\n");
  void* frames[64];
  int n = backtrace(frames, 64);
  // backtrace_symbols() allocates, which a handler that interrupted malloc
  // must not do; the _fd form writes the same lines without allocating.
  for (int i = 1; i < n; ++i) {
    out.Text("\t");
    backtrace_symbols_fd(&frames[i], 1, 2);
  }
  out.Text("\n");
}

}  // namespace orvex
