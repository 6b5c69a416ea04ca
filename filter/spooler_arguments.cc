#include "filter/spooler_arguments.h"

#include <cstdlib>
#include <cstring>

namespace orvex {
namespace {

// Letters whose value is the next argument under BSD lpd.
bool TakesNextArgument(ArgumentConvention convention, char letter) {
  return convention == ArgumentConvention::kBsdLpd && std::strchr("njh", letter) != nullptr;
}

void Apply(ArgumentConvention convention, char letter, const char* value, SpoolerArguments& out,
           std::optional<std::string>& lprngHost) {
  const bool bsd = convention == ArgumentConvention::kBsdLpd;
  switch (letter) {
    case 'P': out.printer = value; break;
    case 'Z': out.optionStrings.emplace_back(value); break;
    case 'i':
      if (bsd) out.optionsFileId = value;
      break;
    case 'n': out.job.user = value; break;
    case 'J':
      if (!bsd) out.job.name = value;
      break;
    case 'j':
      if (bsd) out.job.name = value;
      else out.job.id = value;
      break;
    // LPRng: -H is the host the job came from, -h the spooler's own; the
    // first is the one to show.
    case 'H':
      if (!bsd) out.job.host = value;
      break;
    case 'h':
      if (bsd) out.job.host = value;
      else lprngHost = value;
      break;
    default: break;
  }
}

}  // namespace

SpoolerArguments ParseSpoolerArguments(ArgumentConvention convention, const char* const* argv) {
  SpoolerArguments out;
  std::optional<std::string> lprngHost;
  if (!argv || !*argv) return out;
  for (const char* const* arg = argv + 1; *arg; ++arg) {
    const char* a = *arg;
    if (a[0] != '-' || a[1] == '\0') {
      if (!arg[1]) out.accountingFile = a;
      continue;
    }
    const char letter = a[1];
    const char* value = a + 2;
    if (TakesNextArgument(convention, letter) && *value == '\0') {
      // "-n" as the last argument has no value and changes nothing.
      if (!arg[1]) break;
      value = *++arg;
    }
    Apply(convention, letter, value, out, lprngHost);
  }
  if (out.job.host.empty() && lprngHost) out.job.host = *lprngHost;
  return out;
}

std::optional<std::string> QueueFromSpooler(const SpoolerArguments& arguments) {
  if (const char* printer = std::getenv("PRINTER")) return printer;
  if (arguments.printer) return arguments.printer;
  if (const char* entry = std::getenv("PRINTCAP_ENTRY")) return std::string(entry, std::strcspn(entry, "|:\n"));
  return std::nullopt;
}

}  // namespace orvex
