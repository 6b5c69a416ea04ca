#include "programs/opp-ppd/update_cache.h"

#include <libxml/parser.h>

#include <cstdio>
#include <cstdlib>

#include "config/context.h"
#include "config/document.h"

namespace orvex {

int UpdatePpdCacheCommand() {
  // The document alone: no spooler is asked, so no registry is needed.
  static const BackEnd* const kNoBackEnds[] = {nullptr};
  AppContext context(SystemPaths(), kNoBackEnds);
  const char* path = std::getenv("ORVEX_CONFIG");
  if (!path) path = context.paths.defaultConfig.c_str();
  context.config.reset(xmlReadFile(path, nullptr, XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR));
  if (!context.config) {
    std::fprintf(stderr, "opp-ppd: %s: not a readable configuration\n", path);
    return 1;
  }
  const char* root = RootDir(context);
  if (!root || !*root) {
    std::fprintf(stderr, "opp-ppd: %s: no root, so no cache\n", path);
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
  std::printf("opp-ppd: %d PPD files, %d that do not load; cache %s/cache/ppd-verdicts up to date\n",
              update.ppdFiles, update.unloadable, root);
  return 0;
}

}  // namespace orvex
