#include "filter/pstops_stage.h"

#include <string>
#include <vector>

#include "config/context.h"
#include "config/document.h"
#include "util/report.h"

namespace orvex {

std::optional<PstopsStage> PstopsStage::Open(const AppContext& context, PrinterEntry* entry,
                                             FILE* input) {
  PstopsStage stage(input);
  if (QueueOption(entry, "dis-p2p")) return stage;

  const std::string path = PackagePath(context, "filters/pstops");
  const char* copies = QueueOption(entry, "num-copies");
  const std::vector<std::string> args = {
      path,
      PrinterQueue(entry),
      context.jobUser,
      context.jobName,
      copies ? copies : "1",
      context.jobOptionText ? *context.jobOptionText : "",
  };
  ChildStdio stdio;
  stdio.in = ChildStream::Share(fileno(input));
  stdio.out = ChildStream::Pipe();
  stage.stage_ = Subprocess::Start(path, args, std::move(stdio));
  if (!stage.stage_) {
    Report("Error trying to call pstops");
    return std::nullopt;
  }
  stage.output_ = StreamFromFd(stage.stage_->TakePipe(1), "rb");
  if (!stage.output_) return std::nullopt;
  return stage;
}

bool PstopsStage::Finish() {
  if (!stage_) return true;
  output_.reset();
  if (stage_->Wait().ok()) return true;
  Report("Error trying to call pstops");
  return false;
}

}  // namespace orvex
