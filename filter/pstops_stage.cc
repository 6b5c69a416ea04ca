#include "filter/pstops_stage.h"

#include <unistd.h>

#include "config/context.h"
#include "config/document.h"
#include "util/exec.h"
#include "util/report.h"

namespace orvex {

FILE* OpenPstops(PrinterEntry* entry, FILE* input) {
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
  if (ExecProgramV(path, 0, fileno(input), fds[1], 0, fds[0], const_cast<char* const*>(argv)) < 0) {
    close(fds[0]);
    Report("Error trying to call pstops");
    return nullptr;
  }
  FILE* stage = fdopen(fds[0], "rb");
  if (!stage) close(fds[0]);
  return stage;
}

}  // namespace orvex
