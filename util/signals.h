// Signal dispositions and the stack dump a fatal-signal handler writes.
//
// Every handler goes in through InstallSignal, so that all of them share one
// policy: system calls resume after a handled signal, except after SIGALRM,
// whose purpose is to cut a blocked call short.
#ifndef ORVEX_UTIL_SIGNALS_H_
#define ORVEX_UTIL_SIGNALS_H_

#include <csignal>

namespace orvex {

using SignalHandler = void (*)(int);

// sigaction with an empty mask and SA_RESTART (SIGALRM: SA_INTERRUPT alone).
// Returns the previous handler, or SIG_ERR.
SignalHandler InstallSignal(int signal, SignalHandler handler);

// Writes "Process %d Stack dump:" and one line per caller frame to standard
// error. Async-signal-safe once PrepareStackDump has run.
void DumpStack();
// Loads what the unwinder needs, so that DumpStack allocates nothing when it
// runs inside a signal handler.
void PrepareStackDump();

}  // namespace orvex

#endif  // ORVEX_UTIL_SIGNALS_H_
