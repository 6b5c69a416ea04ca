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

// The -Z arguments for opp-filter: one per job option, the value quoted
// when it holds a blank, except the attributes the scheduler adds to every
// job (job-uuid, times, the originating host, job-sheets: CUPS prints its
// own banners), which say nothing about how to print it.
std::vector<std::string> FilterOptionArguments(const std::vector<std::string>& options, int copies);

}  // namespace orvex::cups

#endif  // ORVEX_PROGRAMS_OPP_CUPS_CUPS_OPTIONS_H_
