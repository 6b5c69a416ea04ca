// pstops: the package's PostScript stage.
//
//   pstops QUEUE USER JOBNAME COPIES OPTIONS
//
// The filter starts it for every stream it prints through PostScript, with
// the stream on standard input; the rewritten stream goes to standard
// output. It finds the queue's printer in the configuration, marks its PPD
// for the job as the filter does, and makes those settings, the copies and
// the page options take effect in the PostScript (see rewriter.h).
//
// Exit status: 0 when the whole document was written; 1 when the document
// could not be rewritten or the output not written, with the reason on
// standard error (the output then stops short of a trailer); 2 when the
// stage could not be set up (arguments, configuration, option values).
#include <cstdio>

#include "programs/pstops/printer_settings.h"
#include "programs/pstops/rewriter.h"
#include "util/process_signals.h"

int main(int argc, char** argv) {
  using namespace orvex::pstops;
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s queue user jobname copies options\n", argc > 0 ? argv[0] : "pstops");
    return 2;
  }
  orvex::InstallFatalSignalHandlers();
  orvex::Result<StageSettings> settings = LoadStageSettings({argv[1], argv[4], argv[5]});
  if (!settings.ok()) {
    std::fprintf(stderr, "pstops: %s\n", settings.status().message().c_str());
    return 2;
  }
  RewriteOutcome outcome = RewriteDocument(*settings, 0, 1);
  for (const std::string& warning : outcome.warnings) std::fprintf(stderr, "pstops: %s\n", warning.c_str());
  if (!outcome.status.ok()) {
    std::fprintf(stderr, "pstops: %s\n", outcome.status.message().c_str());
    return 1;
  }
  return 0;
}
