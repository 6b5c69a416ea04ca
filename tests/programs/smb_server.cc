/*
 * Sets up a temporary smbd, hands a test the job it printed and cleans up afterwards. Start()
 * builds a directory tree with its own configuration, which keeps smbd's state, log and password
 * database there, then registers the user and waits for the port to answer. The share's print
 * command moves finished jobs into `kept`, where PrintedJob() polls for them. The destructor uses
 * the same configuration path to find helper processes that outlive smbd.
 */
#include "tests/programs/smb_server.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/backend/cups/cupsd_harness.h"
#include "tests/support/loopback.h"
#include "tests/support/program_run.h"

namespace orvex::test {
namespace fs = std::filesystem;
namespace {

constexpr const char* kSmbd = "/usr/sbin/smbd";
constexpr const char* kSmbpasswd = "/usr/bin/smbpasswd";

// smbd starts samba-dcerpcd on demand, and it leaves smbd's process group:
// it is found by the configuration file it was given.
void EndHelpersOf(const std::string& conf) {
  const std::string wanted = "--configfile=" + conf;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    // Process directories in /proc have purely numeric names, which the stol() below relies on.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string arguments = ReadFile(entry.path().string() + "/cmdline");
    // NUL bytes separate the arguments in cmdline. Comparing a whole argument keeps a longer path
    // that merely begins with this one from matching.
    for (size_t start = 0, end; start < arguments.size(); start = end + 1) {
      end = arguments.find('\0', start);
      if (end == std::string::npos) end = arguments.size();
      if (arguments.compare(start, end - start, wanted) == 0) {
        kill(static_cast<pid_t>(std::stol(name)), SIGTERM);
        break;
      }
    }
  }
}

}  // namespace

SmbServer::~SmbServer() {
  // smbd goes first, so that it cannot start another helper after the scan of /proc. `dir_` is
  // still null if Start() was not called; as a member it outlives this body, so its path can be
  // used here.
  smbd_.Stop();
  if (dir_) EndHelpersOf(dir_->Path("smb.conf"));
  if (created_user_) orvex::testing::RemoveLocalAccount(user_);
}

std::string SmbServer::SkipReason() {
  if (geteuid() != 0) return "a private smbd needs root";
  if (access(kSmbd, X_OK) != 0 || access(kSmbpasswd, X_OK) != 0) return "smbd is missing (Debian package samba)";
  if (access("/usr/bin/smbclient", X_OK) != 0) return "smbclient is missing (Debian package smbclient)";
  return "";
}

bool SmbServer::Start(const std::string& user, const std::string& password) {
  // The print command runs as the share's user and must reach its files.
  dir_ = std::make_unique<TempDir>(0755);
  const std::string& dir = dir_->path();
  for (const char* sub : {"private", "lock", "state", "cache", "pid", "ncalrpc", "spool", "kept"}) {
    fs::create_directories(dir_->Path(sub));
  }
  // chmod() sets these modes whatever the umask is. The share's user must be able to create files
  // in both directories; the sticky bit on `spool` keeps users from deleting each other's files.
  chmod(dir_->Path("spool").c_str(), 01777);
  chmod(dir_->Path("kept").c_str(), 0777);
  port_ = orvex::testing::FreeLoopbackPort();
  const std::string conf = dir_->Write(
      "smb.conf",
      "[global]\n"
      "  smb ports = " + std::to_string(port_) + "\n"
      "  interfaces = 127.0.0.1\n  bind interfaces only = yes\n"
      "  private dir = " + dir + "/private\n  lock directory = " + dir + "/lock\n"
      "  state directory = " + dir + "/state\n  cache directory = " + dir + "/cache\n"
      "  pid directory = " + dir + "/pid\n  ncalrpc dir = " + dir + "/ncalrpc\n"
      "  log file = " + dir + "/log.smbd\n  log level = 1\n"
      "  passdb backend = tdbsam:" + dir + "/private/passdb.tdb\n"
      "  server role = standalone server\n  map to guest = never\n  disable netbios = yes\n"
      "  load printers = no\n  printcap name = /dev/null\n  printing = bsd\n  disable spoolss = yes\n"
      "[print]\n"
      "  path = " + dir + "/spool\n  printable = yes\n"
      // Copied under a temporary name first, so that a test never reads a
      // job half kept. (Debian's smbd no longer hands job names to print
      // commands as they are, so jobs are kept by number.)
      "  print command = /bin/cp %s " + dir + "/kept/.%j && /bin/mv " + dir + "/kept/.%j " + dir +
          "/kept/%j && /bin/rm %s\n"
      "  lpq command = /bin/true\n  lprm command = /bin/true\n");
  user_ = user;
  created_user_ = orvex::testing::EnsureLocalAccount(user, password);
  // smbpasswd -s reads the new password twice from its standard input.
  if (RunProgram({.program = kSmbpasswd,
                  .args = {"-c", conf, "-a", "-s", user},
                  .input = password + "\n" + password + "\n"})
          .status != 0) {
    error_ = "smbpasswd refused the account " + user;
    return false;
  }
  // The wait also ends when smbd exits, so a configuration it rejects fails at once instead of
  // after 15 seconds. Running() is asked once more because the wait succeeds in both cases.
  if (!smbd_.Start({kSmbd, "--foreground", "--no-process-group", "--configfile=" + conf}, dir + "/smbd.out") ||
      !Eventually([this] { return LoopbackPortAnswers(port_) || !smbd_.Running(); }, std::chrono::seconds(15)) ||
      !smbd_.Running()) {
    error_ = "smbd did not start: " + ReadFile(dir + "/smbd.out") + ReadFile(dir + "/log.smbd");
    return false;
  }
  return true;
}

std::string SmbServer::PrintedJob(std::chrono::seconds limit) const {
  std::string found;
  auto kept = [&] {
    // With an error code, a directory that cannot be opened gives an empty loop instead of an
    // exception.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir_->Path("kept"), error)) {
      // Job 7 is copied to `.7` and then renamed to `7`, so a leading dot marks a copy still in
      // progress.
      if (!entry.path().filename().string().starts_with(".")) found = entry.path();
    }
    return !found.empty();
  };
  // ADD_FAILURE() records the failure without leaving the function, so the caller still gets an
  // empty string.
  if (!Eventually(kept, limit)) ADD_FAILURE() << "the share printed nothing:\n" << ReadFile(dir_->Path("log.smbd"));
  return found.empty() ? "" : ReadFile(found);
}

}  // namespace orvex::test
