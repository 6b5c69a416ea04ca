/*
 * Starts programs with chosen standard descriptors, collects their exits, and holds helpers for
 * signals, stack dumps and process lookup. The starting functions all go through Spawn, which
 * forks, lets RunChild set up descriptors and exec, and closes the caller's copies in the parent.
 * A child is collected in one of two ways: Collect waits with SIGCHLD at its default, while
 * AwaitChild works beside a SIGCHLD handler that records exits through NoteChildExit in a shared
 * table.
 */
#include "util/exec.h"

#include <dirent.h>
#include <execinfo.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "util/report.h"
#include "util/signal_safe.h"

#ifndef SA_INTERRUPT
#define SA_INTERRUPT 0
#endif

namespace orvex {
namespace {

constexpr int kMaxExecArgs = 15;

// Runs in the child between fork and exec: only async-signal-safe calls,
// since the parent may have been inside malloc or stdio when it forked.
[[noreturn]] void RunChild(const char* path, int in_fd, int out_fd, int err_fd,
                           int close_fd, char* const argv[], const char* dup_label) {
  const int fds[3] = {in_fd, out_fd, err_fd};
  for (int target = 0; target < 3; ++target) {
    // A positive descriptor is moved onto the target, zero leaves the target as inherited, and a
    // negative one closes it. With in_fd 5, descriptor 0 is closed and 5 duplicated onto it.
    if (fds[target] > 0) {
      if (fds[target] != target) {
        close(target);
        if (dup2(fds[target], target) < 0) {
          SafeWriteError(dup_label, errno);
        }
      }
    } else if (fds[target] < 0) {
      close(target);
    }
  }
  // The originals stay open in the child otherwise; a pipe end held there
  // would keep the peer from ever seeing end of file.
  for (int fd : fds) {
    if (fd > 2) close(fd);
  }
  // Closed in the child only; Spawn leaves the parent's copy open, which suits the parent's own
  // end of a pipe.
  if (close_fd > 0) close(close_fd);
  execvp(path, argv);
  int error = errno;
  SafeWriter out(2);
  out.Text("execv(").Text(path).Text("): ").Text(SafeErrorText(error)).Text("\n");
  // Not exit, which would flush stdio buffers copied from the parent and write their contents
  // twice. 127 is also the shell's status for a command not found.
  _exit(127);
}

void TraceArguments(char* const argv[]) {
  if (!IsDebug()) return;
  std::fputs("ExecProgramV: ", stderr);
  for (char* const* arg = argv; *arg; ++arg) std::fprintf(stderr, "'%s' ", *arg);
  std::fputc('\n', stderr);
}

// Forks and runs the program; the caller's copies of the descriptor
// arguments are closed on every path. The child's pid, or -1.
pid_t Spawn(const char* path, int in_fd, int out_fd, int err_fd, int close_fd,
            char* const argv[], const char* dup_label) {
  pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
  } else if (child == 0) {
    RunChild(path, in_fd, out_fd, err_fd, close_fd, argv, dup_label);
  } else if (IsDebug()) {
    std::fprintf(stderr, "Child PID for %s is %d\n", path, static_cast<int>(child));
  }
  // Runs after a failed fork too, so callers must not use or close these descriptors again. Zero
  // and negative values are markers, not descriptors to close.
  for (int fd : {in_fd, out_fd, err_fd}) {
    if (fd > 0) close(fd);
  }
  return child;
}

// Returns the exit code taken from the wait status: exit(3) gives status 768, and 768 >> 8 is 3. A
// signal that interrupts the wait only restarts it.
int Collect(pid_t child) {
  int status = 0;
  pid_t got;
  do {
    got = waitpid(child, &status, 0);
  } while (got < 0 && errno == EINTR);
  // A child that cannot be collected counts as failed.
  return got < 0 ? -1 : (status >> 8) & 0xff;
}

int Start(const char* path, int wait, int in_fd, int out_fd, int err_fd, int close_fd,
          char* const argv[], const char* dup_label) {
  SignalHandler previous = SIG_DFL;
  // With the default action in place, no SIGCHLD handler can collect the child before Collect
  // does. Without wait, the handler is left alone and the result says only whether the fork
  // worked.
  if (wait) previous = InstallSignal(SIGCHLD, SIG_DFL);
  pid_t child = Spawn(path, in_fd, out_fd, err_fd, close_fd, argv, dup_label);
  int result = child < 0 ? -1 : 0;
  if (wait && child > 0) result = Collect(child);
  if (wait && previous != SIG_ERR) InstallSignal(SIGCHLD, previous);
  return result;
}

}  // namespace

// The arguments after close_fd must end with a null char pointer. The path itself becomes argv[0],
// and at most kMaxExecArgs further arguments are taken.
int ExecProgram(const char* path, int wait, int in_fd, int out_fd, int err_fd,
                int close_fd, ...) {
  std::string path_copy = path;
  // Room for the path, 15 arguments and the closing null, 17 entries in all; the loop fills index
  // 15 at most, leaving 16 for the null.
  char* argv[kMaxExecArgs + 2];
  int argc = 0;
  argv[argc++] = path_copy.data();
  va_list args;
  va_start(args, close_fd);
  while (argc <= kMaxExecArgs) {
    char* arg = va_arg(args, char*);
    if (!arg) break;
    argv[argc++] = arg;
  }
  va_end(args);
  argv[argc] = nullptr;
  return Start(path, wait, in_fd, out_fd, err_fd, close_fd, argv, "dup / ExecProgram");
}

int ExecProgramV(const char* path, int wait, int in_fd, int out_fd, int err_fd,
                 int close_fd, char* const argv[]) {
  TraceArguments(argv);
  return Start(path, wait, in_fd, out_fd, err_fd, close_fd, argv, "dup / ExecProgramV");
}

// On success SIGCHLD stays at its default until FinishProgram is given the pid and the handler
// stored in previous, so the two calls belong together. When the fork fails, the handler is put
// back here and there is nothing to finish.
pid_t StartProgramV(const char* path, int in_fd, int out_fd, int err_fd, int close_fd,
                    char* const argv[], SignalHandler* previous) {
  TraceArguments(argv);
  *previous = InstallSignal(SIGCHLD, SIG_DFL);
  pid_t child = Spawn(path, in_fd, out_fd, err_fd, close_fd, argv, "dup / ExecProgramV");
  if (child < 0 && *previous != SIG_ERR) InstallSignal(SIGCHLD, *previous);
  return child;
}

int FinishProgram(pid_t child, SignalHandler previous) {
  int result = Collect(child);
  if (previous != SIG_ERR) InstallSignal(SIGCHLD, previous);
  return result;
}

// Leaves the SIGCHLD handler in place, so the exit may be collected by that handler; AwaitChild
// copes with either case.
pid_t SpawnProgramV(const char* path, int in_fd, int out_fd, int err_fd, int close_fd,
                    char* const argv[]) {
  TraceArguments(argv);
  return Spawn(path, in_fd, out_fd, err_fd, close_fd, argv, "dup / ExecProgramV");
}

namespace {

// One recorded exit. A pid of 0 marks a slot that is empty or being rewritten, and status holds
// the raw wait status.
struct ChildExit {
  std::atomic<pid_t> pid{0};
  std::atomic<int> status{0};
};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the SIGCHLD handler may only touch lock-free atomics");
// The table is a ring: the 33rd exit overwrites the first, so an exit must be asked for before 32
// later ones arrive.
constexpr int kKeptExits = 32;
ChildExit g_exits[kKeptExits];
std::atomic<unsigned> g_next_exit{0};

}  // namespace

void NoteChildExit(pid_t child, int status) {
  ChildExit& slot = g_exits[g_next_exit.fetch_add(1) % kKeptExits];
  // The pid is cleared before the status changes and stored last, so a slot that shows a pid
  // already holds that child's status.
  slot.pid.store(0);
  slot.status.store(status);
  slot.pid.store(child);
}

// Returns the raw wait status, not the exit code that Collect gives: exit(3) comes back as 768. It
// is -1 for a pid that is not positive or a child that can be neither found nor waited for.
int AwaitChild(pid_t child) {
  if (child <= 0) return -1;
  sigset_t block, saved;
  sigemptyset(&block);
  sigaddset(&block, SIGCHLD);
  // Blocked across both the search and the wait. Otherwise the handler could collect the child
  // after the table was searched, and waitpid would then find no child.
  sigprocmask(SIG_BLOCK, &block, &saved);
  int result = -1;
  for (ChildExit& slot : g_exits) {
    if (slot.pid.load() == child) {
      result = slot.status.load();
      break;
    }
  }
  if (result == -1) {
    int status = 0;
    pid_t got;
    do {
      got = waitpid(child, &status, 0);
    } while (got < 0 && errno == EINTR);
    if (got == child) result = status;
  }
  // Restores the caller's mask instead of unblocking, since SIGCHLD may have been blocked on
  // entry.
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  return result;
}

SignalHandler InstallSignal(int signal, SignalHandler handler) {
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // SIGALRM must break into a blocking system call, so that an alarm can end it; after other
  // signals, calls that can be restarted are.
  action.sa_flags = signal == SIGALRM ? SA_INTERRUPT : SA_RESTART;
  if (sigaction(signal, &action, &previous) < 0) return SIG_ERR;
  return previous.sa_handler;
}

// The first backtrace call may load a library and allocate memory. Making it ahead of time keeps
// that out of a later DumpStack in a signal handler.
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

// Returns the first match in directory order, or 0 when there is none or /proc cannot be opened.
// The comparison is exact, and Linux cuts command names to 15 characters, so a longer name finds
// nothing.
pid_t FindProcess(const char* name) {
  DIR* dir = opendir("/proc");
  if (!dir) return 0;
  pid_t found = 0;
  while (struct dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    char path[4096];
    std::snprintf(path, sizeof path, "/proc/%s", entry->d_name);
    struct stat info;
    if (stat(path, &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    std::snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
    // Passes over directories in /proc that have no readable stat entry; a process may also vanish
    // between any two of these steps, which merely skips it.
    if (access(path, R_OK) != 0) continue;
    FILE* file = std::fopen(path, "r");
    if (!file) continue;
    int pid = 0;
    char command[256];
    // A line starting "1234 (lpd) S" gives pid 1234 and command "lpd". The width of 255 leaves
    // room for the terminating null.
    int fields = std::fscanf(file, "%d (%255[^)]", &pid, command);
    std::fclose(file);
    if (fields == 2 && std::strcmp(command, name) == 0) {
      if (IsDebug()) std::fprintf(stderr, "Found process %s at PID %d\n", name, pid);
      found = pid;
      break;
    }
  }
  closedir(dir);
  return found;
}

const char* LocalHostName() {
  // Static because the returned pointer refers into it; a later call writes to the same storage.
  static struct utsname system_name;
  if (uname(&system_name) != 0) return "localhost";
  return system_name.nodename;
}

}  // namespace orvex
