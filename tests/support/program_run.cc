/*
 * Turns the description of a run into a child process and that into a result. The constructor
 * opens the output files, prepares input and environment, and starts the child; Finish waits, maps
 * the end to one number and reads the captured files back. Whether child_ holds a value tells if a
 * program is still owned: Finish and a move empty it, and the destructor kills only when it is
 * set.
 */
#include "tests/support/program_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "tests/support/child_environment.h"
#include "util/unique_fd.h"

namespace orvex::test {
namespace {

UniqueFd OpenOutput(const std::string& path) {
  UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd) throw std::runtime_error(path + ": " + std::strerror(errno));
  return fd;
}

UniqueFd Duplicate(const UniqueFd& fd) {
  // The copy is numbered 3 or higher, so it cannot land on a standard descriptor. It shares the
  // file offset with the original, which is what keeps merged output in the order written.
  UniqueFd copy(fcntl(fd.get(), F_DUPFD_CLOEXEC, 3));
  if (!copy) throw std::runtime_error(std::string("dup: ") + std::strerror(errno));
  return copy;
}

}  // namespace

// Exit status 3 gives 3, and an end by SIGTERM (15) gives 1015.
int StatusNumber(const ExitStatus& status) {
  if (status.exited()) return status.code();
  if (status.killed()) return KilledBy(status.signal());
  return -1;
}

RunningProgram::RunningProgram(ProgramRun run)
    : dir_(std::make_unique<TempDir>()),
      limit_(run.limit),
      own_process_group_(run.own_process_group),
      capture_out_(run.out.kind_ == ProgramOutput::kCapture),
      capture_err_(run.err.kind_ == ProgramOutput::kCapture) {
  const auto place = [this](const ProgramOutput& output, const char* name) {
    switch (output.kind_) {
      case ProgramOutput::kCapture:
        return OpenOutput(dir_->Path(name));
      case ProgramOutput::kFile:
        return OpenOutput(output.path_);
      case ProgramOutput::kOther:
        break;
    }
    // An empty descriptor marks the stream that follows the other; it is filled by duplication
    // once both calls are done.
    return UniqueFd();
  };
  // Checked before anything is opened, since with both set there would be no descriptor to
  // duplicate.
  if (run.out.kind_ == ProgramOutput::kOther && run.err.kind_ == ProgramOutput::kOther) {
    throw std::invalid_argument("standard output and error each go where the other goes");
  }
  UniqueFd out = place(run.out, "out");
  UniqueFd err = place(run.err, "err");
  if (!out) out = Duplicate(err);
  if (!err) err = Duplicate(out);

  ChildStdio stdio;
  if (run.input_fd >= 0) {
    stdio.in = ChildStream::Share(run.input_fd);
  } else {
    // A file, as a spooler hands over a job: the program may seek in it.
    UniqueFd in(open(dir_->Write("in", run.input).c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) throw std::runtime_error(std::string("input: ") + std::strerror(errno));
    stdio.in = ChildStream::From(std::move(in));
  }
  stdio.out = ChildStream::From(std::move(out));
  stdio.err = ChildStream::From(std::move(err));
  stdio.ownProcessGroup = run.own_process_group;
  stdio.environment = ChildEnvironment(run.drop, run.env);

  std::vector<std::string> argv;
  // For user 65534 the command becomes setpriv --reuid=65534 --regid=65534 --clear-groups --
  // program and its arguments. Without root the request is ignored and the program runs as the
  // current user.
  if (run.user != 0 && geteuid() == 0) {
    // The child may not change its credentials between fork and exec
    // itself; setpriv does it in a program of its own and then executes
    // the one asked for.
    const std::string id = std::to_string(run.user);
    argv = {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
  }
  argv.push_back(run.program);
  argv.insert(argv.end(), run.args.begin(), run.args.end());
  child_ = Subprocess::Start(argv.front(), argv, std::move(stdio));
  if (!child_) throw std::runtime_error("cannot start " + run.program);
}

RunningProgram::RunningProgram(RunningProgram&& other) noexcept
    : dir_(std::move(other.dir_)),
      child_(std::exchange(other.child_, std::nullopt)),
      limit_(other.limit_),
      own_process_group_(other.own_process_group_),
      capture_out_(other.capture_out_),
      capture_err_(other.capture_err_) {}

RunningProgram::~RunningProgram() {
  if (!child_) return;
  if (own_process_group_) child_->KillGroup(SIGKILL);
  else child_->Signal(SIGKILL);
  // The Subprocess waits for it as it goes.
}

ProgramResult RunningProgram::Finish() {
  if (!child_) throw std::logic_error("the program was finished already");
  // The limit needs the child's pidfd to wait on; without one (before
  // Linux 5.3) the wait is unbounded.
  if (limit_.count() > 0 && child_->exit_fd() >= 0) {
    if (!child_->WaitFor(static_cast<int>(limit_.count()))) {
      if (own_process_group_) child_->KillGroup(SIGKILL);
      else child_->Signal(SIGKILL);
    }
  }
  ProgramResult result;
  // Waiting also follows a kill at the limit, so a timeout normally shows up as KilledBy(SIGKILL),
  // 1009, rather than as an error of its own.
  result.status = StatusNumber(child_->Wait());
  // Once empty, a second call throws and the destructor has nothing left to kill.
  child_.reset();
  if (capture_out_) result.out = ReadFile(dir_->Path("out"));
  if (capture_err_) result.err = ReadFile(dir_->Path("err"));
  return result;
}

// The temporary lives to the end of the full expression, so its directory is still there when
// Finish reads the captured files.
ProgramResult RunProgram(ProgramRun run) { return RunningProgram(std::move(run)).Finish(); }

}  // namespace orvex::test
