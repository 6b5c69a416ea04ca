// Runs a program the way a test's callers do (a spooler, the filter, a
// user at a shell): its arguments, its environment, its standard input, and
// where its output goes; how it ended and what it wrote come back. Every
// test that starts a program to look at it starts it here.
//
// A RunningProgram owns its child and the files that capture its output;
// the child is started through Subprocess, with its environment made in
// this process beforehand, so nothing allocates between fork and exec
// while a test's receiver or printer threads hold the allocator.
#ifndef ORVEX_TESTS_SUPPORT_PROGRAM_RUN_H_
#define ORVEX_TESTS_SUPPORT_PROGRAM_RUN_H_

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "util/subprocess.h"

namespace orvex::test {

// How tests compare a run's end as one number: the exit status, or
// KilledBy(n) when signal n ended the program; -1 when it cannot be
// learned. The signals lie above every exit status.
constexpr int KilledBy(int signal) { return 1000 + signal; }
int StatusNumber(const ExitStatus& status);

// Where one of the program's output streams goes.
class ProgramOutput {
 public:
  // Read back into the result once the program has ended.
  static ProgramOutput Capture() { return ProgramOutput(kCapture, ""); }
  // `path`, created or emptied; the result leaves it out.
  static ProgramOutput File(std::string path) { return ProgramOutput(kFile, std::move(path)); }
  // Where the other output stream goes, in one file in the order written
  // (for one of the two streams only).
  static ProgramOutput Other() { return ProgramOutput(kOther, ""); }

 private:
  friend class RunningProgram;
  enum Kind { kCapture, kFile, kOther };
  ProgramOutput(Kind kind, std::string path) : kind_(kind), path_(std::move(path)) {}
  Kind kind_;
  std::string path_;
};

struct ProgramRun {
  std::string program{};            // a path, or a name looked up along PATH
  std::vector<std::string> args{};  // after argv[0], which is `program`
  // This process's variables left out of the program's environment: a
  // name, or a prefix followed by '*'.
  std::vector<std::string> drop{};
  // Set in the program's environment; an empty value unsets.
  std::map<std::string, std::string> env{};
  std::string input{};  // standard input, read from a file, unless input_fd is given
  int input_fd = -1;    // standard input: this open descriptor (a pipe, a file), left open here
  ProgramOutput out = ProgramOutput::Capture();
  ProgramOutput err = ProgramOutput::Capture();
  // When not 0 and running as root, the program runs as this user, with
  // the group of the same number and no supplementary groups.
  uid_t user = 0;
  // Finish waits this long for the program to end, then kills it; zero
  // waits for ever.
  std::chrono::milliseconds limit{0};
  // The program leads a process group of its own, and the time limit kills
  // the whole group: what it started ends with it.
  bool own_process_group = false;
};

struct ProgramResult {
  int status = -1;  // StatusNumber of how the program ended
  std::string out;  // when captured
  std::string err;  // when captured
};

class RunningProgram {
 public:
  // Throws std::runtime_error when the program's streams cannot be made or
  // no process can; a program that cannot be executed ends with 127.
  explicit RunningProgram(ProgramRun run);
  RunningProgram(RunningProgram&& other) noexcept;
  RunningProgram& operator=(RunningProgram&&) = delete;
  // Kills and waits for a program that was never finished.
  ~RunningProgram();

  pid_t pid() const { return child_ ? child_->pid() : -1; }

  // Waits for the program to end (killing it at the time limit) and reads
  // back its captured output; once. A program left running is killed when
  // this object goes.
  ProgramResult Finish();

 private:
  std::unique_ptr<TempDir> dir_;
  std::optional<Subprocess> child_;
  std::chrono::milliseconds limit_;
  bool own_process_group_;
  bool capture_out_;
  bool capture_err_;
};

// Starts the program and finishes it.
ProgramResult RunProgram(ProgramRun run);

}  // namespace orvex::test

#endif  // ORVEX_TESTS_SUPPORT_PROGRAM_RUN_H_
