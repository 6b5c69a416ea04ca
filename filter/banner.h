// Banner pages: a template from the package's data directory with the job's
// identity filled in by the system's `sed`.
#ifndef ORVEX_FILTER_BANNER_H_
#define ORVEX_FILTER_BANNER_H_

#include <cstdio>
#include <string>
#include <string_view>

namespace orvex {

struct PrinterEntry;

// A stream of the filled banner `name`, or null: for "none" silently, for a
// name that is not a readable regular file in the data directory with
// "Unaccessible banner: %s", and when sed cannot start.
FILE* OpenBanner(PrinterEntry* entry, const char* name);

// A sed `s` expression replacing the first `placeholder` on a line with
// `value`, taken literally.
std::string BannerSubstitution(std::string_view placeholder, std::string_view value);

}  // namespace orvex

#endif  // ORVEX_FILTER_BANNER_H_
