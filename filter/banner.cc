#include "filter/banner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "config/context.h"
#include "config/document.h"
#include "util/exec.h"
#include "util/report.h"

namespace orvex {
namespace {

// Readable and a regular file: a directory (the name "" or "..") would make
// sed print nothing and the banner come out empty.
bool IsReadableTemplate(const char* name, const char* path) {
  if (std::strchr(name, '/')) return false;
  struct stat info;
  return access(path, R_OK) == 0 && stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::string BannerSubstitution(std::string_view placeholder, std::string_view value) {
  std::string expression = "s/";
  expression.append(placeholder).push_back('/');
  for (char c : value) {
    if (c == '\\' || c == '/' || c == '&' || c == '\n') expression.push_back('\\');
    expression.push_back(c);
  }
  expression.push_back('/');
  return expression;
}

FILE* OpenBanner(PrinterEntry* entry, const char* name) {
  if (std::strcmp(name, "none") == 0) return nullptr;
  char path[4096];
  std::snprintf(path, sizeof path, "%s/data/%s", RootDir() ? RootDir() : "", name);
  if (!IsReadableTemplate(name, path)) {
    Report("Unaccessible banner: %s", name);
    return nullptr;
  }

  int fds[2];
  if (pipe(fds) != 0) {
    std::perror("pipe");
    return nullptr;
  }
  const AppContext& context = Context();
  const std::string expressions[] = {
      BannerSubstitution("{printer-name}", PrinterQueue(entry)),
      BannerSubstitution("{job-id}", context.jobId),
      BannerSubstitution("{job-name}", context.jobName),
      BannerSubstitution("{job-originating-user-name}", context.jobUser),
      BannerSubstitution("{job-billing}", ""),
  };
  std::vector<const char*> argv = {"sed"};
  for (const std::string& expression : expressions) {
    argv.push_back("-e");
    argv.push_back(expression.c_str());
  }
  argv.push_back(path);
  argv.push_back(nullptr);

  if (ExecProgramV("sed", 0, 0, fds[1], 0, fds[0], const_cast<char* const*>(argv.data())) < 0) {
    close(fds[0]);
    return nullptr;
  }
  FILE* banner = fdopen(fds[0], "rb");
  if (!banner) close(fds[0]);
  return banner;
}

}  // namespace orvex
