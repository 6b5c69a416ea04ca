#include "util/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "util/report.h"
#include "util/signal_safe.h"

namespace orvex {
namespace {

// Statuses a SIGCHLD handler collected, kept for the Wait that comes later.
// The handler may touch nothing but lock-free atomics. An entry is written
// pid last, so a reader never pairs a pid with another child's status.
struct ExitTable {
  struct Entry {
    std::atomic<pid_t> pid{0};
    std::atomic<int> status{0};
  };
  static constexpr unsigned kSize = 32;
  Entry entries[kSize];
  std::atomic<unsigned> next{0};
};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                  std::atomic<unsigned>::is_always_lock_free,
              "the SIGCHLD handler may only touch lock-free atomics");
constinit ExitTable g_exits;

// The children started and not yet waited for, so that a handler for a
// terminating signal can end them: lock-free atomics only, like the table
// above. A start that finds the table full goes unlisted.
struct LiveChildren {
  static constexpr unsigned kSize = 32;
  std::atomic<pid_t> pids[kSize];
};
constinit LiveChildren g_live;

void ListLive(pid_t child) {
  for (std::atomic<pid_t>& slot : g_live.pids) {
    pid_t empty = 0;
    if (slot.compare_exchange_strong(empty, child)) return;
  }
}

void UnlistLive(pid_t child) {
  for (std::atomic<pid_t>& slot : g_live.pids) {
    pid_t listed = child;
    if (slot.compare_exchange_strong(listed, 0)) return;
  }
}

// Keeps the SIGCHLD handler out while the exit table and the children are
// looked at together: otherwise a child could be reaped between the look
// into the table and the waitpid, and its status lost to both.
class ChildSignalBlock {
 public:
  ChildSignalBlock() {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &block, &saved_);
  }
  ~ChildSignalBlock() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  ChildSignalBlock(const ChildSignalBlock&) = delete;
  ChildSignalBlock& operator=(const ChildSignalBlock&) = delete;

  // The mask from before, which a forked child must get back.
  const sigset_t& saved() const { return saved_; }

 private:
  sigset_t saved_;
};

// Removes and returns the status noted for `child`. SIGCHLD must be blocked.
std::optional<int> TakeNotedExit(pid_t child) {
  for (ExitTable::Entry& entry : g_exits.entries) {
    if (entry.pid.load() == child) {
      entry.pid.store(0);
      return entry.status.load();
    }
  }
  return std::nullopt;
}

// What the child does with its descriptors, as plain values.
struct ChildPlan {
  int source[3] = {-1, -1, -1};  // becomes the stream, when >= 0
  bool close[3] = {};            // closed, when there is no source
  bool ownProcessGroup = false;
  // (source, target) of each further descriptor; every source lies above
  // every target, so no placement overwrites a source still to come.
  std::vector<std::pair<int, int>> extra;
};

// Further descriptors are copied this high before the start.
constexpr int kExtraSourceFloor = 64;

// posix_spawn's attribute and file action lists, each destroyed with its
// owner.
class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// A started child, or the error of the start.
struct Spawned {
  pid_t pid = -1;
  int error = 0;
};

// Starts the child through posix_spawn: the child shares this process's
// memory until its exec instead of copying the page tables, after which
// this process would take a fault on the first write to each of its pages.
// The C library reports a failed exec as the start's error.
Spawned SpawnChild(const char* program, char* const argv[], char* const envp[], const ChildPlan& plan,
                   const sigset_t& mask) {
  SpawnAttributes attributes;
  SpawnActions actions;
  short flags = POSIX_SPAWN_SETSIGMASK;
  if (plan.ownProcessGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    if (int error = posix_spawnattr_setpgroup(attributes.get(), 0)) return {-1, error};
  }
  if (int error = posix_spawnattr_setsigmask(attributes.get(), &mask)) return {-1, error};
  if (int error = posix_spawnattr_setflags(attributes.get(), flags)) return {-1, error};
  for (int target = 0; target < 3; ++target) {
    int error = 0;
    if (plan.source[target] >= 0) {
      error = posix_spawn_file_actions_adddup2(actions.get(), plan.source[target], target);
    } else if (plan.close[target]) {
      error = posix_spawn_file_actions_addclose(actions.get(), target);
    }
    if (error) return {-1, error};
  }
  // A source left open in the child would outlive the program's own use of
  // the stream: a pipe's reader would never see end of file. The streams'
  // sources go before the further descriptors are placed, since a source
  // may have the number of a further descriptor's target.
  for (int fd : plan.source) {
    if (fd < 0) continue;
    if (int error = posix_spawn_file_actions_addclose(actions.get(), fd)) return {-1, error};
  }
  for (const auto& [source, target] : plan.extra) {
    if (int error = posix_spawn_file_actions_adddup2(actions.get(), source, target)) return {-1, error};
    if (int error = posix_spawn_file_actions_addclose(actions.get(), source)) return {-1, error};
  }
  Spawned spawned;
  spawned.error = posix_spawnp(&spawned.pid, program, actions.get(), attributes.get(), argv, envp);
  if (spawned.error) spawned.pid = -1;
  return spawned;
}

// Whether a start failed for want of resources, rather than because the
// program could not be executed.
bool OutOfResources(int error) { return error == EAGAIN || error == ENOMEM; }

// The two ends of one of the child's streams, as the parent holds them until
// the start: the one that becomes the child's stream, and the one the parent
// keeps (a pipe's other end).
struct StreamEnds {
  UniqueFd child;
  UniqueFd parent;
};

// `fd` itself when it lies above the standard descriptors, else a
// close-on-exec copy that does (the original is closed): putting the
// child's streams in place then never overwrites a source still to come.
// Invalid, errno set, when no copy can be made.
UniqueFd AboveStandard(UniqueFd fd) {
  if (fd.get() > 2) return fd;
  return UniqueFd(fcntl(fd.get(), F_DUPFD_CLOEXEC, 3));
}

// `ends` once its child end is in place; otherwise null, with what failed
// on standard error.
std::optional<StreamEnds> Checked(StreamEnds ends, const char* what) {
  if (ends.child) {
    ends.child = AboveStandard(std::move(ends.child));
    what = "dup";
  }
  if (!ends.child) {
    std::perror(what);
    return std::nullopt;
  }
  return ends;
}

std::optional<StreamEnds> NullEnds() {
  return Checked({UniqueFd(open("/dev/null", O_RDWR | O_CLOEXEC)), UniqueFd()}, "/dev/null");
}

std::optional<StreamEnds> GivenEnds(UniqueFd fd) {
  // A bad descriptor shows here, where the start can still fail, rather
  // than in a child that would run without the stream.
  if (fcntl(fd.get(), F_GETFD) < 0) fd.Reset();
  return Checked({std::move(fd), UniqueFd()}, "dup");
}

std::optional<StreamEnds> SharedEnds(int fd) {
  return Checked({UniqueFd(fcntl(fd, F_DUPFD_CLOEXEC, 3)), UniqueFd()}, "dup");
}

// Standard input reads from the pipe; output and error write into it.
std::optional<StreamEnds> PipeEnds(int n) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return Checked({}, "pipe");
  const int child_end = n == 0 ? 0 : 1;
  return Checked({UniqueFd(fds[child_end]), UniqueFd(fds[1 - child_end])}, "pipe");
}

void TraceArguments(const std::vector<std::string>& args) {
  if (!IsDebug()) return;
  std::fputs("ExecProgramV: ", stderr);
  for (const std::string& arg : args) std::fprintf(stderr, "'%s' ", arg.c_str());
  std::fputc('\n', stderr);
}

}  // namespace

ExitStatus ExitStatus::FromWaitStatus(int status) {
  if (WIFEXITED(status)) return Exited(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return Killed(WTERMSIG(status));
  return Unknown();
}

ChildStream ChildStream::From(UniqueFd fd) {
  ChildStream stream(kFd);
  stream.fd_ = std::move(fd);
  return stream;
}

ChildStream ChildStream::Share(int fd) {
  ChildStream stream(kShare);
  stream.shared_ = fd;
  return stream;
}

std::optional<Subprocess> Subprocess::Start(const std::string& program,
                                            const std::vector<std::string>& args,
                                            ChildStdio stdio) {
  TraceArguments(args);
  ChildStream* streams[3] = {&stdio.in, &stdio.out, &stdio.err};
  // Every descriptor made or handed over for the child is owned here, so it
  // is closed in the parent when Start returns, whichever way that is.
  StreamEnds ends[3];
  ChildPlan plan;
  for (int n = 0; n < 3; ++n) {
    ChildStream& stream = *streams[n];
    std::optional<StreamEnds> made;
    switch (stream.kind_) {
      case ChildStream::kInherit:
      case ChildStream::kClosed:
        made.emplace();
        break;
      case ChildStream::kNull:
        made = NullEnds();
        break;
      case ChildStream::kFd:
        made = GivenEnds(std::move(stream.fd_));
        break;
      case ChildStream::kShare:
        made = SharedEnds(stream.shared_);
        break;
      case ChildStream::kPipe:
        made = PipeEnds(n);
        break;
    }
    if (!made) return std::nullopt;
    ends[n] = std::move(*made);
    plan.source[n] = ends[n].child.get();
    plan.close[n] = stream.kind_ == ChildStream::kClosed;
  }
  plan.ownProcessGroup = stdio.ownProcessGroup;
  std::vector<UniqueFd> extra_sources;
  for (ChildDescriptor& extra : stdio.extra) {
    UniqueFd source(fcntl(extra.fd.get(), F_DUPFD_CLOEXEC, std::max(kExtraSourceFloor, extra.target + 1)));
    if (extra.target <= 2 || !source) {
      std::perror("dup");
      return std::nullopt;
    }
    extra.fd.Reset();
    plan.extra.emplace_back(source.get(), extra.target);
    extra_sources.push_back(std::move(source));
  }
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (stdio.environment) {
    for (const std::string& entry : *stdio.environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
  }

  Spawned spawned;
  UniqueFd exit_fd;
  {
    ChildSignalBlock blocked;
    spawned = SpawnChild(program.c_str(), argv.data(), stdio.environment ? envp.data() : environ, plan,
                         blocked.saved());
    if (spawned.pid > 0) {
      const pid_t child = spawned.pid;
      // Also here: a KillGroup right after the start must find the group
      // whichever of the two runs first.
      if (plan.ownProcessGroup) setpgid(child, child);
      // A status noted for an earlier child with the same pid must not
      // pass for this one's.
      TakeNotedExit(child);
      // Opened before the SIGCHLD handler can reap the child, so that it
      // names this child and no later process with its pid.
      exit_fd = UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, child, 0)));
      ListLive(child);
    }
  }
  if (spawned.pid < 0 && OutOfResources(spawned.error)) {
    errno = spawned.error;
    std::perror("fork");
    return std::nullopt;
  }
  Subprocess process = spawned.pid > 0 ? Subprocess(spawned.pid) : Ended(ExitStatus::Exited(127));
  if (spawned.pid > 0) {
    if (IsDebug()) std::fprintf(stderr, "Child PID for %s is %d\n", program.c_str(), static_cast<int>(spawned.pid));
    process.exit_fd_ = std::move(exit_fd);
  } else {
    std::fprintf(stderr, "execv(%s): %s\n", program.c_str(), std::strerror(spawned.error));
  }
  // The parent's ends of a program that never ran are at their end: its
  // output reads nothing, its input takes nothing.
  for (int n = 0; n < 3; ++n) process.pipes_[n] = std::move(ends[n].parent);
  return process;
}

Subprocess::Subprocess(Subprocess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(std::exchange(other.status_, std::nullopt)),
      exit_fd_(std::move(other.exit_fd_)) {
  for (int n = 0; n < 3; ++n) pipes_[n] = std::move(other.pipes_[n]);
}

Subprocess& Subprocess::operator=(Subprocess&& other) noexcept {
  if (this != &other) {
    // Ends (waits for) the child held so far once the new one is taken.
    Subprocess previous(std::move(*this));
    pid_ = std::exchange(other.pid_, -1);
    status_ = std::exchange(other.status_, std::nullopt);
    exit_fd_ = std::move(other.exit_fd_);
    for (int n = 0; n < 3; ++n) pipes_[n] = std::move(other.pipes_[n]);
  }
  return *this;
}

Subprocess::~Subprocess() {
  // A child that reads to the end of its input ends only once the parent's
  // end of that pipe is closed.
  for (UniqueFd& pipe : pipes_) pipe.Reset();
  if (pid_ > 0) Wait();
}

UniqueFd Subprocess::TakePipe(int n) {
  if (n < 0 || n > 2) return UniqueFd();
  return std::move(pipes_[n]);
}

ExitStatus Subprocess::Wait() {
  if (!status_) {
    status_ = WaitForChild(pid_);
    UnlistLive(pid_);
  }
  return *status_;
}

bool Subprocess::WaitFor(int milliseconds) {
  if (status_ || pid_ <= 0) return true;
  if (!exit_fd_) return false;
  pollfd entry{exit_fd_.get(), POLLIN, 0};
  int ready;
  do {
    ready = poll(&entry, 1, milliseconds);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

Subprocess Subprocess::Ended(ExitStatus status) {
  Subprocess process(-1);
  process.status_ = status;
  // Readable at once, as a pidfd is once its process has ended.
  process.exit_fd_ = UniqueFd(eventfd(1, EFD_CLOEXEC));
  return process;
}

void Subprocess::Signal(int signal) {
  if (pid_ <= 0 || status_) return;
  if (exit_fd_) {
    syscall(SYS_pidfd_send_signal, exit_fd_.get(), signal, nullptr, 0);
  } else {
    kill(pid_, signal);
  }
}

void Subprocess::KillGroup(int signal) {
  if (pid_ > 0) kill(-pid_, signal);
}

void SignalLiveChildren(int signal) {
  for (std::atomic<pid_t>& slot : g_live.pids) {
    if (pid_t child = slot.load(); child > 0) kill(child, signal);
  }
}

void NoteChildExit(pid_t child, int wait_status) {
  UnlistLive(child);
  ExitTable::Entry& entry = g_exits.entries[g_exits.next.fetch_add(1) % ExitTable::kSize];
  entry.pid.store(0);
  entry.status.store(wait_status);
  entry.pid.store(child);
}

ExitStatus WaitForChild(pid_t child) {
  if (child <= 0) return ExitStatus::Unknown();
  ChildSignalBlock blocked;
  if (std::optional<int> noted = TakeNotedExit(child)) return ExitStatus::FromWaitStatus(*noted);
  int status = 0;
  pid_t got;
  do {
    got = waitpid(child, &status, 0);
  } while (got < 0 && errno == EINTR);
  return got == child ? ExitStatus::FromWaitStatus(status) : ExitStatus::Unknown();
}

}  // namespace orvex
