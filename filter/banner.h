// Banner pages: a template from the package's data directory with the job's
// identity filled in by the system's `sed`.
#ifndef ORVEX_FILTER_BANNER_H_
#define ORVEX_FILTER_BANNER_H_

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "util/subprocess.h"
#include "util/unique_fd.h"

namespace orvex {

struct AppContext;
struct PrinterEntry;

// A filled banner being made: sed, and the stream of its output. The banner
// is whole only when sed, waited for after its output was read, ended with
// status 0; the caller checks that. The stream
// is declared last so that it closes first: sed, waited for when it goes,
// must not be left blocked on a pipe that nobody reads.
struct Banner {
  std::optional<Subprocess> sed;
  Stream stream;
};

// The filled banner `name`, or nullopt: for "none" silently, for a name
// that is not a readable regular file in the data directory with
// "Unaccessible banner: %s", and when sed cannot start.
std::optional<Banner> OpenBanner(const AppContext& context, PrinterEntry* entry, const char* name);

// `value` as the inside of a PostScript string: backslash and parentheses
// escaped with a backslash, and every byte outside printable ASCII (line
// ends and other control bytes among them) as an octal escape \ooo. The
// result is printable ASCII on one line, so nothing of a value can start a
// line of the banner, which the PostScript stage reads for its structure.
std::string PostScriptStringBody(std::string_view value);

// A sed `s` expression replacing the first `placeholder` on a line with
// PostScriptStringBody(value), which sed takes literally. The templates put
// each placeholder inside a string: "({job-name}) show".
std::string BannerSubstitution(std::string_view placeholder, std::string_view value);

}  // namespace orvex

#endif  // ORVEX_FILTER_BANNER_H_
