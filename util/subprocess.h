// Subprocess: one child program that this process started and owns.
//
// A Subprocess owns the child's pid and the parent's end of every pipe it
// made for the child. How each of the child's standard streams is wired is
// said in one place, a `ChildStdio`, before the start; after the start the
// child's ends of all descriptors are closed in the parent, on every path,
// so a pipe reader sees end of file when the child (and nothing else) ends.
//
// How a child ended is one typed value, `ExitStatus`. A child is waited for
// exactly once; the destructor of a Subprocess that was never waited for
// waits for it, so no child is left a zombie and no status is lost.
//
// SIGCHLD: a process may install a handler that reaps every ended child
// without blocking (the filter does, to log how its children end). Such a
// handler hands each status to `NoteChildExit`, and `Wait` finds it there;
// otherwise `Wait` collects the child itself. Either way the answer is the
// same, whatever order children end in.
#ifndef ORVEX_UTIL_SUBPROCESS_H_
#define ORVEX_UTIL_SUBPROCESS_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "util/unique_fd.h"

namespace orvex {

// How a child ended.
class ExitStatus {
 public:
  static ExitStatus Exited(int code) { return ExitStatus(kExited, code); }
  static ExitStatus Killed(int signal) { return ExitStatus(kKilled, signal); }
  // The status could not be learned (the child was collected elsewhere).
  static ExitStatus Unknown() { return ExitStatus(kUnknown, 0); }
  // From a wait(2) status word.
  static ExitStatus FromWaitStatus(int status);

  bool exited() const { return kind_ == kExited; }
  bool killed() const { return kind_ == kKilled; }
  // Exited with status 0.
  bool ok() const { return kind_ == kExited && value_ == 0; }
  // The exit status; meaningful when exited().
  int code() const { return kind_ == kExited ? value_ : 0; }
  // The signal that ended the child; meaningful when killed().
  int signal() const { return kind_ == kKilled ? value_ : 0; }

  bool operator==(const ExitStatus&) const = default;

 private:
  enum Kind { kExited, kKilled, kUnknown };
  ExitStatus(Kind kind, int value) : kind_(kind), value_(value) {}
  Kind kind_;
  int value_;
};

// One of the child's standard streams.
class ChildStream {
 public:
  // The parent's own descriptor of the same number.
  static ChildStream Inherit() { return ChildStream(kInherit); }
  // /dev/null: a child that must not read the parent's input (the job) or
  // write into its output.
  static ChildStream Null() { return ChildStream(kNull); }
  // Closed in the child.
  static ChildStream Closed() { return ChildStream(kClosed); }
  // `fd` becomes the child's stream; the parent's copy is closed at start.
  static ChildStream From(UniqueFd fd);
  // A descriptor the parent keeps using (standard input handed to a stage):
  // duplicated into the child, left open in the parent.
  static ChildStream Share(int fd);
  // A new pipe: the child gets one end, the parent keeps the other, as
  // Subprocess::TakePipe(n).
  static ChildStream Pipe() { return ChildStream(kPipe); }

  ChildStream(ChildStream&&) = default;
  ChildStream& operator=(ChildStream&&) = default;

 private:
  friend class Subprocess;
  enum Kind { kInherit, kNull, kClosed, kFd, kShare, kPipe };
  explicit ChildStream(Kind kind) : kind_(kind) {}
  Kind kind_;
  UniqueFd fd_;
  int shared_ = -1;
};

// A descriptor that the child gets under a number of its own besides its
// standard streams (a credentials file it is told to read as /dev/fd/3).
// The parent's copy is closed at the start.
struct ChildDescriptor {
  int target;
  UniqueFd fd;
};

// Standard input, output and error of the child; each inherits unless set.
struct ChildStdio {
  ChildStream in = ChildStream::Inherit();
  ChildStream out = ChildStream::Inherit();
  ChildStream err = ChildStream::Inherit();
  // The child leads a process group of its own, so that whatever it starts
  // can be ended with it (KillGroup).
  bool ownProcessGroup = false;
  // Further descriptors, each at its `target` (3 or above, each once).
  std::vector<ChildDescriptor> extra{};
  // The child's whole environment, "NAME=value" each; unset, this
  // process's own.
  std::optional<std::vector<std::string>> environment{};
};

class Subprocess {
 public:
  // Starts `program` (searched along PATH when it holds no slash) with the
  // argument vector `args` (args[0] included). Null when no process could
  // be made (the reason is on standard error). A program that cannot be
  // executed is said on standard error ("execv(program): reason") and
  // gives a Subprocess that has ended with status 127, as a shell reports
  // it: its pipes are at their end and its exit_fd is readable.
  static std::optional<Subprocess> Start(const std::string& program,
                                         const std::vector<std::string>& args, ChildStdio stdio);

  Subprocess(Subprocess&& other) noexcept;
  Subprocess& operator=(Subprocess&& other) noexcept;
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;
  // Waits for the child unless Wait already did.
  ~Subprocess();

  pid_t pid() const { return pid_; }

  // The parent's end of the pipe made for stream `n` (0, 1 or 2): the write
  // end for standard input, the read end for the others. Invalid when that
  // stream was not a Pipe, or after the first call.
  UniqueFd TakePipe(int n);

  // Waits for the child to end, once; later calls return the same status.
  ExitStatus Wait();

  // Waits at most `milliseconds` for the child to end; true when it has
  // (Wait then returns at once).
  bool WaitFor(int milliseconds);

  // A descriptor that polls readable once the child has ended (a pidfd),
  // whoever reaps it; -1 on a system without pidfds. It stays the
  // Subprocess's.
  int exit_fd() const { return exit_fd_.get(); }

  // Sends `signal` to the child, through its pidfd where there is one, so
  // that a process that took its pid after it ended is never reached.
  // Nothing once the child has been waited for.
  void Signal(int signal);

  // Sends `signal` to the child's process group (started with
  // ownProcessGroup), which reaches the programs it started too.
  void KillGroup(int signal);

 private:
  explicit Subprocess(pid_t pid) : pid_(pid) {}
  // A process that never ran, ended with `status`.
  static Subprocess Ended(ExitStatus status);
  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
  UniqueFd exit_fd_;
  UniqueFd pipes_[3];
};

// Sends `signal` to every child started by a Subprocess and not yet waited
// for (the first 32 at a time). Async-signal-safe: for a handler that
// ends the process and must not leave its children working on.
void SignalLiveChildren(int signal);

// For a SIGCHLD handler that reaps children: keeps `wait_status` for the
// Subprocess that waits later. Async-signal-safe. Only the most recent
// children are kept, which is enough for the handful one job starts.
void NoteChildExit(pid_t child, int wait_status);

// How `child`, a child of this process started without a Subprocess, ended:
// found as Subprocess::Wait finds it, once. Unknown when it cannot be
// learned (no such child, or its status was already taken).
ExitStatus WaitForChild(pid_t child);

}  // namespace orvex

#endif  // ORVEX_UTIL_SUBPROCESS_H_
