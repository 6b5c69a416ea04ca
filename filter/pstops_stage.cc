#include "filter/pstops_stage.h"

#include <sys/wait.h>
#include <unistd.h>

#include "config/context.h"
#include "config/document.h"
#include "util/exec.h"
#include "util/report.h"

namespace orvex {

FILE* OpenPstops(PrinterEntry* entry, FILE* input, pid_t* stage) {
  *stage = 0;
  if (QueueOption(entry, "dis-p2p")) return input;

  int fds[2];
  if (pipe(fds) != 0) {
    Report("Unable to create pipes for pstops.");
    return nullptr;
  }
  char path[4096];
  std::snprintf(path, sizeof path, "%s/filters/pstops", RootDir() ? RootDir() : "");
  const AppContext& context = Context();
  const char* copies = QueueOption(entry, "num-copies");
  const char* argv[] = {path,
                        PrinterQueue(entry),
                        context.jobUser,
                        context.jobName,
                        copies ? copies : "1",
                        context.jobOptionText ? context.jobOptionText->c_str() : "",
                        nullptr};
  *stage = SpawnProgramV(path, fileno(input), fds[1], 0, fds[0], const_cast<char* const*>(argv));
  if (*stage < 0) {
    close(fds[0]);
    Report("Error trying to call pstops");
    return nullptr;
  }
  FILE* output = fdopen(fds[0], "rb");
  if (!output) close(fds[0]);
  return output;
}

bool StageSucceeded(pid_t stage) {
  if (stage <= 0) return true;
  int ended = AwaitChild(stage);
  if (ended != -1 && WIFEXITED(ended) && WEXITSTATUS(ended) == 0) return true;
  Report("Error trying to call pstops");
  return false;
}

}  // namespace orvex
