#include "tests/programs/io_run.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_environment.h"
#include "tests/support/temp_dir.h"

namespace orvex::test {
namespace {

}  // namespace

std::string BuiltProgram(const std::string& name) {
  return std::string(ORVEX_PROGRAMS_DIR) + "/" + name + "/" + name;
}

IoRun RunIoProgram(const IoInvocation& invocation) {
  TempDir dir(0755);
  const std::string in_path = dir.Write("in", invocation.input, 0644);
  const std::string err_path = dir.Path("err");
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> env = ChildEnvironment({"ORVEX_*"}, invocation.env);
  std::vector<std::string> args = {invocation.program};
  args.insert(args.end(), invocation.args.begin(), invocation.args.end());
  std::vector<char*> envp = Pointers(env);
  std::vector<char*> argv = Pointers(args);
  pid_t child = fork();
  if (child == 0) {
    int in = invocation.input_fd >= 0 ? invocation.input_fd : open(in_path.c_str(), O_RDONLY);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(err, 1);
    dup2(err, 2);
    if (invocation.user != 0 && geteuid() == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(invocation.user) != 0 || setuid(invocation.user) != 0) {
        _exit(125);
      }
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  IoRun run;
  int status = 0;
  for (;;) {
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (std::chrono::steady_clock::now() - start > invocation.limit) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  run.err = ReadFile(err_path);
  return run;
}

}  // namespace orvex::test
