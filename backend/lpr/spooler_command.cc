#include "backend/lpr/spooler_command.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "backend/lpr/queue_match.h"
#include "util/exec.h"

namespace orvex {
namespace {

constexpr size_t kMaxArguments = 10;

// The caller's end of the pipe.
class ReadEnd {
 public:
  explicit ReadEnd(int fd) : fd_(fd) {}
  ReadEnd(const ReadEnd&) = delete;
  ReadEnd& operator=(const ReadEnd&) = delete;
  ~ReadEnd() { close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Everything the child writes, up to the end of file that comes when the
// child (and whatever inherited the write end) has closed it.
std::string Drain(const ReadEnd& pipe_end) {
  std::string output;
  char block[4096];
  for (;;) {
    ssize_t n = read(pipe_end.fd(), block, sizeof block);
    if (n > 0) {
      output.append(block, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return output;
    }
  }
}

// A stream over its own copy of `output`. The buffer has room for the NUL
// that a memory stream writes after the data.
StreamHandle StreamOf(const std::string& output) {
  StreamHandle stream(fmemopen(nullptr, output.size() + 1, "w+"));
  if (!stream || std::fwrite(output.data(), 1, output.size(), stream.get()) != output.size()) {
    std::perror("fmemopen");
    return nullptr;
  }
  std::rewind(stream.get());
  return stream;
}

}  // namespace

StreamHandle RunSpoolerCommand(const LprQueue* queue, const char* program,
                               std::initializer_list<const char*> arguments) {
  int fds[2];
  if (pipe(fds) < 0) {
    std::perror("pipe");
    return nullptr;
  }
  ReadEnd read_end(fds[0]);

  std::vector<std::string> texts{program};
  if (queue) texts.push_back(std::string("-P") + LprQueueName(queue));
  for (const char* argument : arguments) {
    if (texts.size() == kMaxArguments) break;
    texts.push_back(argument);
  }
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  SignalHandler previous;
  pid_t child = StartProgramV(program, 0, fds[1], 0, fds[0], argv.data(), &previous);
  if (child < 0) return nullptr;
  std::string output = Drain(read_end);
  if (FinishProgram(child, previous) != 0) return nullptr;
  return StreamOf(output);
}

}  // namespace orvex
