// The fixed places of the file system that the filter reads and writes.
//
// Each is the path the spoolers and administrators expect; they are held in
// one value that is handed down, so that a test can point every one of them
// into a directory of its own instead of the machine's.
#ifndef ORVEX_UTIL_PATHS_H_
#define ORVEX_UTIL_PATHS_H_

#include <string>

namespace orvex {

struct SystemPaths {
  // Used when ORVEX_CONFIG is not set.
  std::string defaultConfig = "/etc/orvexprint.cfg";
  // The spooler's own printcap, read by the LPRng and BSD backends.
  std::string printcap = "/etc/printcap";
  // Where standard error goes when the `debug` option is on.
  std::string debugFile = "/tmp/opp-filter.dbg";
  // BSD lpd job-options files: this prefix and the job's id.
  std::string jobOptionsPrefix = "/tmp/opp-jobopts.";
  // The spooler backends that are loadable modules (the CUPS backend). When
  // empty, start-up takes the configuration's package root's backends/.
  std::string backendModules;
};

}  // namespace orvex

#endif  // ORVEX_UTIL_PATHS_H_
