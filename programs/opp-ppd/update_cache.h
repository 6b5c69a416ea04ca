// opp-ppd --update-cache: fills the package's PPD cache for the configured
// printers, so that a job, which runs as the spooler's user and may only read
// the cache, builds no model but its own printer's.
#ifndef ORVEX_PROGRAMS_OPP_PPD_UPDATE_CACHE_H_
#define ORVEX_PROGRAMS_OPP_PPD_UPDATE_CACHE_H_

namespace orvex {

// Reads the configuration (ORVEX_CONFIG, else the default file), settles
// every printer's PPD and writes the cache. Prints one line of what it did;
// 0 when the cache was written, 1 when the configuration could not be read
// or the cache not written.
int UpdatePpdCacheCommand();

}  // namespace orvex

#endif  // ORVEX_PROGRAMS_OPP_PPD_UPDATE_CACHE_H_
