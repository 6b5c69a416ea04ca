/*
 * Runs the cache update outside a job: it builds a context from the configuration file alone,
 * requires a root directory, hands over to UpdatePpdCache and turns the outcome into one line and
 * an exit status.
 */
#include "programs/opp-ppd/update_cache.h"

#include <cstdio>
#include <string>

#include "config/config_file.h"
#include "config/context.h"
#include "config/document.h"

namespace orvex {

int UpdatePpdCacheCommand() {
  // The document alone: no spooler is asked, so no registry is needed.
  static const BackEnd* const kNoBackEnds[] = {nullptr};
  AppContext context(SystemPaths(), kNoBackEnds);
  const std::string path = ConfigFilePath(context.paths);
  context.config = ReadConfigFile(path, ParserMessages::kQuiet);
  if (!context.config) {
    std::fprintf(stderr, "opp-ppd: %s: not a readable configuration\n", path.c_str());
    return 1;
  }
  // A null and an empty root are refused alike, since the cache lies below it and an empty one
  // would turn the path into /cache.
  const char* root = RootDir(context);
  if (!root || !*root) {
    std::fprintf(stderr, "opp-ppd: %s: no root, so no cache\n", path.c_str());
    return 1;
  }
  PpdCacheUpdate update = UpdatePpdCache(context);
  if (!update.saved) {
    std::fprintf(stderr,
                 "opp-ppd: the cache in %s/cache could not be written (only root or the owner of %s may, and "
                 "neither may be writable by others)\n",
                 root, root);
    return 1;
  }
  // PPD files that do not load are counted, not treated as a failure: the status is still 0.
  std::printf("opp-ppd: %d PPD files, %d that do not load; cache %s/cache/ppd-verdicts up to date\n",
              update.ppdFiles, update.unloadable, root);
  return 0;
}

}  // namespace orvex
