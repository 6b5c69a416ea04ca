/*
 * Lays out a directory tree for lpd, starts the daemon in a mount namespace placed over that tree,
 * and lets tests run commands there and wait for output. Start comes before the other instance
 * methods: it creates the directory their paths derive from and adopts the pid that RunInside
 * needs to find the namespace. SkipReason belongs before Start, which dereferences the daemon user
 * and lp group entries directly.
 */
#include "tests/support/lpd_server.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "tests/support/loopback.h"
#include "tests/support/program_run.h"

namespace orvex::test {
namespace fs = std::filesystem;

std::string LpdServer::SkipReason() {
  if (geteuid() != 0) return "a private lpd needs root (mount namespace, overlay over /etc)";
  if (access("/usr/sbin/lpd", X_OK) != 0) return "/usr/sbin/lpd is missing (Debian package lpr)";
  if (!getpwnam("daemon") || !getgrnam("lp")) return "the daemon user or the lp group is missing";
  return "";
}

bool LpdServer::Start(const std::vector<std::string>& queues, bool let_local_host_in) {
  // lpd's printing processes run as daemon and must reach their files.
  dir_ = std::make_unique<TempDir>(0755);
  const std::string& dir = dir_->path();
  const uid_t daemon_uid = getpwnam("daemon")->pw_uid;
  const gid_t lp_gid = getgrnam("lp")->gr_gid;
  // Overlay needs its upper and work directories on one filesystem, so both sit in the same
  // temporary directory. The queues live in spool and are named by full path in the printcap;
  // spoolroot only covers /var/spool/lpd.
  for (const char* sub : {"upper", "work", "dev", "run", "spoolroot", "spool"}) fs::create_directories(dir_->Path(sub));
  // A bind mount of a file needs an existing target, and this empty file is the one for /dev/null.
  dir_->Write("dev/null", "");
  std::string printcap;
  for (const std::string& queue : queues) {
    const std::string spool = SpoolPath(queue);
    fs::create_directories(spool);
    chmod(spool.c_str(), 0775);
    (void)!chown(spool.c_str(), daemon_uid, lp_gid);
    dir_->Write("out." + queue, "", 0666);
    // The backslash joins the two lines into one printcap entry. sh and sf suppress the burst page
    // and form feeds, so the output is the job's own bytes, and mx#0 lifts the size limit.
    printcap += queue + ":\\\n\t:lp=" + OutputPath(queue) + ":sd=" + spool + ":lf=" + dir + "/log:sh:sf:mx#0:\n";
  }
  dir_->Write("log", "", 0666);
  dir_->Write("upper/printcap", printcap);
  dir_->Write("upper/hosts.lpd", let_local_host_in ? "localhost\n127.0.0.1\n" : "");
  port_ = FreeLoopbackPort();

  // The real /dev/null has to be bound into the private directory before that directory covers
  // /dev and hides it. With set -e, a failed mount ends the script before lpd could run against
  // the machine's own files.
  const std::string script =
      "set -e\n"
      "mount -t overlay overlay -o lowerdir=/etc,upperdir=" + dir + "/upper,workdir=" + dir + "/work /etc\n"
      "mount --bind /dev/null " + dir + "/dev/null\n"
      "mount --bind " + dir + "/dev /dev\n"
      "mount --bind " + dir + "/run /run\n"
      "mount --bind " + dir + "/spoolroot /var/spool/lpd\n"
      "exec /usr/sbin/lpd -b 127.0.0.1 " + std::to_string(port_) + "\n";
  DaemonProcess starter;
  if (!starter.Start({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", script},
                     dir + "/start.log")) {
    error_ = "cannot fork";
    return false;
  }
  // lpd forks into the background and writes its pid; the starter ends.
  const std::string pid_file = dir + "/run/lpd.pid";
  Eventually([&] { return !starter.Running(); }, std::chrono::seconds(10));
  pid_t pid = 0;
  // The pid file can exist before its number is written, so a failed scan counts as not ready yet.
  Eventually([&] {
    FILE* file = std::fopen(pid_file.c_str(), "r");
    if (!file) return false;
    bool read = std::fscanf(file, "%d", &pid) == 1;
    std::fclose(file);
    return read;
  }, std::chrono::seconds(5));
  if (pid <= 0) {
    error_ = "lpd did not start: " + ReadFile(dir + "/start.log");
    return false;
  }
  daemon_.Adopt(pid);
  if (!Eventually([this] { return LoopbackPortAnswers(port_); }, std::chrono::seconds(5))) {
    error_ = "lpd does not answer on port " + std::to_string(port_);
    return false;
  }
  return true;
}

std::string LpdServer::RunInside(const std::vector<std::string>& argv, int* status) const {
  // For pid 812 the first argument is --mount=/proc/812/ns/mnt. The -- keeps nsenter from taking
  // options meant for the command.
  std::vector<std::string> args = {"--mount=/proc/" + std::to_string(daemon_.pid()) + "/ns/mnt", "--"};
  args.insert(args.end(), argv.begin(), argv.end());
  ProgramResult run = RunProgram(
      {.program = "/usr/bin/nsenter", .args = std::move(args), .err = ProgramOutput::Other()});
  // Numbers above 255 stand for signals, so a command killed by SIGKILL (1009) is reported as -1.
  if (status) *status = run.status >= 0 && run.status <= 255 ? run.status : -1;
  return run.out;
}

std::string LpdServer::WaitPrinted(const std::string& queue, size_t size, std::chrono::seconds limit) const {
  const std::string out = OutputPath(queue);
  const std::string spool = SpoolPath(queue);
  // Size alone does not show that the queue is finished: a job's control file, whose name starts
  // with cf, stays in the spool until lpd is done with that job.
  auto idle = [&] {
    std::error_code error;
    if (fs::file_size(out, error) < size) return false;
    for (const auto& entry : fs::directory_iterator(spool, error)) {
      if (entry.path().filename().string().starts_with("cf")) return false;
    }
    return true;
  };
  // After a timeout the partial output is still returned, so the caller's comparison shows what is
  // lacking.
  Eventually(idle, limit);
  return ReadFile(out);
}

}  // namespace orvex::test
