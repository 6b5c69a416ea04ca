// pstops: the package's PostScript stage.
//
//   pstops QUEUE USER JOBNAME COPIES OPTIONS [COUNTS-FD]
//
// The filter starts it for every stream it prints through PostScript, with
// the stream on standard input; the rewritten stream goes to standard
// output. It finds the queue's printer in the configuration, marks its PPD
// for the job as the filter does, and makes those settings, the copies and
// the page options take effect in the PostScript (see rewriter.h).
// With COUNTS-FD, the number of a descriptor it was given, it tells what it
// printed there when it ends, in the one line of util/page_counts.h; a
// stage that could not be set up printed nothing.
//
// Exit status: 0 when the whole document was written; 1 when the document
// could not be rewritten or the output not written, with the reason on
// standard error (the output then stops short of a trailer); 2 when the
// stage could not be set up (arguments, configuration, option values).
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "programs/pstops/printer_settings.h"
#include "programs/pstops/rewriter.h"
#include "util/helpers.h"
#include "util/page_counts.h"
#include "util/process_signals.h"
#include "util/unique_fd.h"

namespace {

// The descriptor named by COUNTS-FD; invalid (and the stage refused) when
// the argument is not a descriptor number of 3 or more.
std::optional<orvex::UniqueFd> CountsDescriptor(const char* text) {
  int fd = -1;
  const char* end = text + std::strlen(text);
  auto [stop, error] = std::from_chars(text, end, fd);
  if (error != std::errc() || stop != end || fd < 3) return std::nullopt;
  return orvex::UniqueFd(fd);
}

void TellCounts(const orvex::UniqueFd& fd, const std::optional<orvex::PageCounts>& counts) {
  if (!fd) return;
  const std::string line = orvex::StageCountsLine(counts);
  orvex::WriteAllToFd(fd.get(), line.data(), line.size());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvex::pstops;
  std::optional<orvex::UniqueFd> counts =
      argc == 7 ? CountsDescriptor(argv[6]) : std::optional<orvex::UniqueFd>(orvex::UniqueFd());
  if ((argc != 6 && argc != 7) || !counts) {
    std::fprintf(stderr, "usage: %s queue user jobname copies options [counts-fd]\n", argc > 0 ? argv[0] : "pstops");
    return 2;
  }
  orvex::InstallFatalSignalHandlers();
  orvex::Result<StageSettings> settings = LoadStageSettings({argv[1], argv[4], argv[5]});
  if (!settings.ok()) {
    std::fprintf(stderr, "pstops: %s\n", settings.status().message().c_str());
    TellCounts(*counts, orvex::PageCounts());
    return 2;
  }
  RewriteOutcome outcome = RewriteDocument(*settings, 0, 1);
  TellCounts(*counts, outcome.counts);
  for (const std::string& warning : outcome.warnings) std::fprintf(stderr, "pstops: %s\n", warning.c_str());
  if (!outcome.status.ok()) {
    std::fprintf(stderr, "pstops: %s\n", outcome.status.message().c_str());
    return 1;
  }
  return 0;
}
