/*
 * Looks up a process by scanning /proc and comparing the command name in each readable stat file,
 * and gets the host name from uname.
 */
#include "util/system.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "util/report.h"
#include "util/unique_fd.h"

namespace orvex {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

pid_t FindProcess(std::string_view name) {
  std::unique_ptr<DIR, DirCloser> dir(opendir("/proc"));
  if (!dir) return 0;
  while (struct dirent* entry = readdir(dir.get())) {
    const std::string_view entry_name = entry->d_name;
    if (entry_name == "." || entry_name == "..") continue;
    const std::string directory = "/proc/" + std::string(entry_name);
    struct stat info;
    if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    const std::string stat_path = directory + "/stat";
    // Directories that belong to no process, such as /proc/sys, have no stat file and drop out
    // here.
    if (access(stat_path.c_str(), R_OK) != 0) continue;
    Stream file(std::fopen(stat_path.c_str(), "r"));
    // The process can exit after the access check, so the open may still fail.
    if (!file) continue;
    int pid = 0;
    char command[256];
    // From `1 (init) S` this takes 1 and `init`; width 255 leaves room for the terminating null in
    // `command`.
    int fields = std::fscanf(file.get(), "%d (%255[^)]", &pid, command);
    if (fields == 2 && name == command) {
      if (IsDebug()) {
        std::fprintf(stderr, "Found process %.*s at PID %d\n", static_cast<int>(name.size()),
                     name.data(), pid);
      }
      return pid;
    }
  }
  return 0;
}

std::string LocalHostName() {
  struct utsname system_name;
  if (uname(&system_name) != 0) return "localhost";
  return system_name.nodename;
}

}  // namespace orvex
