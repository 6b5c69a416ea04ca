// Starting programs, signal installation, stack dumps, and finding a daemon.
//
// ExecProgram and ExecProgramV are the only way the filter starts programs.
// Descriptor arguments (stdin, stdout, stderr of the child):
//   0    the child inherits the standard descriptor unchanged;
//   > 0  the descriptor becomes the child's standard one, and the caller's
//        copy is closed after the start (on every path, also when fork fails);
//   < 0  the child's standard descriptor is closed.
// `close_fd`, when > 0, is closed in the child only (the caller's end of a
// pipe); the caller keeps it.
//
// A waiting start sets SIGCHLD to SIG_DFL until its own child is collected,
// so the context's child handler cannot steal the status; a non-waiting
// start leaves the child to that handler.
#ifndef ORVEX_UTIL_EXEC_H_
#define ORVEX_UTIL_EXEC_H_

#include <sys/types.h>

#include <csignal>

namespace orvex {

using SignalHandler = void (*)(int);

// Arguments after `close_fd` up to the first null, at most 15, follow a copy
// of `path` as the child's argument vector.
// Result: the exit status (0..255, 0 after death by a signal) when waiting,
// 0 once the child exists when not, -1 when fork fails.
int ExecProgram(const char* path, int wait, int in_fd, int out_fd, int err_fd,
                int close_fd, ...);

// `argv` is the child's whole null-terminated argument vector; `path` is only
// the program to run (searched along PATH when it holds no slash).
int ExecProgramV(const char* path, int wait, int in_fd, int out_fd, int err_fd,
                 int close_fd, char* const argv[]);

// A waiting ExecProgramV in two halves, for a caller that must read the
// child's output before it waits (a pipe holds only so much). StartProgramV
// sets SIGCHLD to SIG_DFL, keeping the previous handler in *previous, and
// starts the program as ExecProgramV does; it returns the child's pid, or
// -1 when fork fails (SIGCHLD is then restored already). Every pid it
// returns must be handed to FinishProgram, which waits for the child,
// restores `previous` and returns what a waiting ExecProgramV would.
pid_t StartProgramV(const char* path, int in_fd, int out_fd, int err_fd, int close_fd,
                    char* const argv[], SignalHandler* previous);
int FinishProgram(pid_t child, SignalHandler previous);

// A non-waiting start that returns the child's pid (or -1), for a caller
// that later needs to know how the child ended: the program that delivers
// the job, or the PostScript stage, whose failure must not pass for a
// printed job. The child stays with the SIGCHLD handler.
pid_t SpawnProgramV(const char* path, int in_fd, int out_fd, int err_fd, int close_fd,
                    char* const argv[]);

// Keeps `status` (as wait() gives it) for a later AwaitChild. Called by the
// SIGCHLD handler; async-signal-safe. Only the most recent children are
// kept, which is enough for the handful one job starts.
void NoteChildExit(pid_t child, int status);

// The wait status of `child`: the one the handler kept, or, while the child
// still runs, the one waitpid returns (SIGCHLD blocked meanwhile, so the
// handler cannot take it). -1 when it cannot be learned.
int AwaitChild(pid_t child);

// sigaction with an empty mask and SA_RESTART (SIGALRM: SA_INTERRUPT alone).
// Returns the previous handler, or SIG_ERR.
SignalHandler InstallSignal(int signal, SignalHandler handler);

// Writes "Process %d Stack dump:" and one line per caller frame to standard
// error. Async-signal-safe once PrepareStackDump has run.
void DumpStack();
// Loads what the unwinder needs, so that DumpStack allocates nothing when it
// runs inside a signal handler.
void PrepareStackDump();

// The pid of a running process whose command name (as /proc/PID/stat has it,
// at most 15 characters) equals `name`; 0 when there is none.
pid_t FindProcess(const char* name);

// The node name of this host, or "localhost". Static storage, overwritten by
// the next call.
const char* LocalHostName();

}  // namespace orvex

#endif  // ORVEX_UTIL_EXEC_H_
