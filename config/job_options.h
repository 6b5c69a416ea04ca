// A job's options: the option-string parser and the mapping of the standard
// job options (media, sides, resolution, output-bin) onto PPD options.
//
// Options whose name is a PPD option of the printer are marked on its PPD;
// all others go to the queue record's option list.
#ifndef ORVEX_CONFIG_JOB_OPTIONS_H_
#define ORVEX_CONFIG_JOB_OPTIONS_H_

#include <optional>
#include <string>

namespace orvex {

struct PrinterEntry;

// Words separated by white space: name, name=value, name='value',
// name="value"; a bare word sets "true", or "false" for its name without a
// leading "no". The text is also appended to `accumulated` (the context's
// jobOptionText), followed by one blank. Nothing happens without a printer.
// A -Z argument goes through SplitOptionArgument (option_syntax.h) first.
//
// An option that is not the PPD's goes to the queue option list under the
// package's name for it: copies (as lp and lpr users say) is num-copies.
// Those that the package does not read either are named in one report
// through the error reporter, each the first time the list gets it.
void ParseOptionString(std::optional<std::string>& accumulated, PrinterEntry* printer,
                       const char* text);

// Marks every standard option family present in the printer's queue option
// list on its PPD, in the order media, sides, resolution (else
// printer-resolution), output-bin.
void MarkStandardOptions(PrinterEntry& printer);

}  // namespace orvex

#endif  // ORVEX_CONFIG_JOB_OPTIONS_H_
