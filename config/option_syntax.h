// The text form of job options where it crosses a program boundary: how a
// spooler's -Z argument separates options with commas, and how a value is
// written so that the option parser (job_options.h) reads it back unchanged.
// Pure text; nothing here knows printers, PPDs or spoolers, so the programs
// that hand options to the filter (opp-cups) use it too.
#ifndef ORVEX_CONFIG_OPTION_SYNTAX_H_
#define ORVEX_CONFIG_OPTION_SYNTAX_H_

#include <optional>
#include <string>
#include <string_view>

namespace orvex {

// The option string of one -Z argument. Spoolers join several options into
// one argument with commas (lpr -Zmedia=A4,sides=two-sided-long-edge), but a
// comma also belongs to values (page-ranges=1-3,7; media=A4,Tray2;
// job-sheets=standard,none). A comma becomes a blank, and so starts a new
// option, only where the value cannot go on:
//   - after a bare word or after a quoted value (neither has a value to
//     continue);
//   - before name=value, where the name starts with a letter and holds only
//     letters, digits, '-', '_' and '.';
//   - before one of the package's own switches as a bare word (raw, collate,
//     dis-p2p, each also with a "no" in front).
// Every other comma stays in the value: -Zpage-ranges=1-3,7,media=A4 is
// page-ranges=1-3,7 and media=A4. Commas inside quotes always stay.
std::string SplitOptionArgument(std::string_view argument);

// `value` as the value of one option of an option string or -Z argument:
// plain when the parser reads it back as it is, else between quotes of the
// kind it does not hold. Nothing when it holds both kinds of quote and
// needs quoting (white space, a comma, a leading quote, or empty): the
// option grammar has no escape, so no spelling gives that value back.
std::optional<std::string> QuoteOptionValue(std::string_view value);

// Whether `name` is spelled as a name that SplitOptionArgument starts an
// option at (see above).
bool IsOptionName(std::string_view name);

}  // namespace orvex

#endif  // ORVEX_CONFIG_OPTION_SYNTAX_H_
