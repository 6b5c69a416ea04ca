// The option string that CUPS hands a filter ("name=value name2 ..."),
// split into options and turned into opp-filter's -Z arguments.
#ifndef ORVEX_PROGRAMS_OPP_CUPS_CUPS_OPTIONS_H_
#define ORVEX_PROGRAMS_OPP_CUPS_CUPS_OPTIONS_H_

#include <string>
#include <vector>

namespace orvex::cups {

// Splits CUPS's option string at blanks outside quotes; quotes and
// backslashes are removed as CUPS's own option parser removes them. A word
// without "=" is kept as it is (a bare option).
std::vector<std::string> SplitCupsOptions(const std::string& text);

struct FilterOptions {
  std::vector<std::string> arguments;  // -Z arguments, in the job's order
  std::vector<std::string> dropped;    // options no -Z argument can carry
};

// The -Z arguments for opp-filter: one per job option, each read back by
// the filter as exactly that one option (values with blanks, commas or
// quotes are quoted for its parser). Left out: the attributes the scheduler
// adds to every job (job-uuid, times, the originating host, job-sheets:
// CUPS prints its own banners), which say nothing about how to print it,
// in any case and also as a bare "no" word; and, in `dropped`, an option
// whose name is not an option name or whose value holds both kinds of
// quote where it needs quoting: the filter's grammar has no spelling that
// would not read as something else.
FilterOptions FilterOptionArguments(const std::vector<std::string>& options, int copies);

}  // namespace orvex::cups

#endif  // ORVEX_PROGRAMS_OPP_CUPS_CUPS_OPTIONS_H_
