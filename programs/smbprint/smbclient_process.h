// One run of Samba's smbclient that prints a job: started with the job to
// come on a pipe and its messages on another, ended (killed if need be)
// and reaped when the object goes.
//
// The credentials file is handed over as an inherited descriptor, named
// "/dev/fd/N" on smbclient's command line: the password is in no argument,
// no environment variable and no file that smbclient opens by a name an
// attacker could swap. PASSWD and PASSWD_FD, which smbclient would
// prefer, and the credentials file's name are removed from its environment.
#ifndef ORVEX_PROGRAMS_SMBPRINT_SMBCLIENT_PROCESS_H_
#define ORVEX_PROGRAMS_SMBPRINT_SMBCLIENT_PROCESS_H_

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "programs/io_common/outcome.h"
#include "util/subprocess.h"
#include "util/unique_fd.h"

namespace orvex::smb {

class SmbclientProcess {
 public:
  // `credentials`: the open credentials file, or -1 for a guest login.
  // `arguments` follow smbclient's own name and its -A/-N.
  static Result<SmbclientProcess> Start(const std::string& program, int credentials,
                                        const std::vector<std::string>& arguments);
  SmbclientProcess(SmbclientProcess&& other) noexcept = default;
  SmbclientProcess& operator=(SmbclientProcess&&) = delete;
  ~SmbclientProcess();

  // Writes all of `data` to smbclient's input while collecting its
  // messages; fails when it has ended, or when it takes nothing for
  // `stall`, and then it is killed.
  Status Feed(const char* data, size_t size, std::chrono::milliseconds stall);
  // Ends the input and waits, each wait bounded by `stall`, for smbclient
  // to finish: its exit status, or -1 when it was (or now is) killed.
  int Finish(std::chrono::milliseconds stall);

  // Everything smbclient said (the last few kilobytes).
  const std::string& output() const { return output_; }

 private:
  SmbclientProcess() = default;
  // Reads what smbclient has said; false at the end of its output.
  bool Collect();
  void Kill();

  // Empty once smbclient has been reaped.
  std::optional<Subprocess> process_;
  UniqueFd input_;
  UniqueFd messages_;
  std::string output_;
};

}  // namespace orvex::smb

#endif  // ORVEX_PROGRAMS_SMBPRINT_SMBCLIENT_PROCESS_H_
