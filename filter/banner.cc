/*
 * Turns a banner template and the job's identity into a running sed whose output is the finished
 * banner. OpenBanner first settles whether the template can be used, then has BannerSubstitution
 * build one expression for each placeholder, and returns the child together with a stream on its
 * output. Each value is escaped twice, for the PostScript string it lands in and then for sed.
 */
#include "filter/banner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "config/context.h"
#include "config/document.h"
#include "util/report.h"

namespace orvex {
namespace {

// Readable and a regular file: a directory (the name "" or "..") would make
// sed print nothing and the banner come out empty.
bool IsReadableTemplate(const char* name, const char* path) {
  // A slash is refused so that the name stays a single entry of the data directory; ".." has no
  // slash and fails the S_ISREG test instead.
  if (std::strchr(name, '/')) return false;
  struct stat info;
  return access(path, R_OK) == 0 && stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::string PostScriptStringBody(std::string_view value) {
  std::string body;
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) {
      // Room for the backslash, three octal digits and the closing NUL: byte 0xE9 becomes \351.
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", byte);
      body += escape;
      continue;
    }
    if (c == '\\' || c == '(' || c == ')') body.push_back('\\');
    body.push_back(c);
  }
  return body;
}

std::string BannerSubstitution(std::string_view placeholder, std::string_view value) {
  std::string expression = "s/";
  expression.append(placeholder).push_back('/');
  for (char c : PostScriptStringBody(value)) {
    // This second escaping is undone by sed: the value a(b is a\(b for PostScript and a\\(b here,
    // and sed puts a\(b into the banner.
    if (c == '\\' || c == '/' || c == '&') expression.push_back('\\');
    expression.push_back(c);
  }
  expression.push_back('/');
  return expression;
}

std::optional<Banner> OpenBanner(const AppContext& context, PrinterEntry* entry, const char* name) {
  if (std::strcmp(name, "none") == 0) return std::nullopt;
  const std::string path = PackagePath(context, std::string("data/") + name);
  if (!IsReadableTemplate(name, path.c_str())) {
    Report("Unaccessible banner: %s", name);
    return std::nullopt;
  }

  std::vector<std::string> args = {"sed"};
  for (std::string expression : {
           BannerSubstitution("{printer-name}", PrinterQueue(entry)),
           BannerSubstitution("{job-id}", ShownOrNone(context.job.id)),
           BannerSubstitution("{job-name}", ShownOrNone(context.job.name)),
           BannerSubstitution("{job-originating-user-name}", ShownOrNone(context.job.user)),
           BannerSubstitution("{job-billing}", ""),
       }) {
    args.push_back("-e");
    args.push_back(std::move(expression));
  }
  args.push_back(path);

  ChildStdio stdio;
  stdio.out = ChildStream::Pipe();
  Banner banner;
  banner.sed = Subprocess::Start("sed", args, std::move(stdio));
  if (!banner.sed) return std::nullopt;
  banner.stream = StreamFromFd(banner.sed->TakePipe(1), "rb");
  if (!banner.stream) return std::nullopt;
  return banner;
}

}  // namespace orvex
