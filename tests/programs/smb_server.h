// A private Samba server (Debian's samba package) on 127.0.0.1 for tests,
// with one print share, "print", whose print command keeps every job. Its user is a local account that the server
// creates when missing (and removes again); its password is the test's.
// Only root can run smbd this way: SkipReason() says why a test cannot.
#ifndef ORVEX_TESTS_PROGRAMS_SMB_SERVER_H_
#define ORVEX_TESTS_PROGRAMS_SMB_SERVER_H_

#include <chrono>
#include <memory>
#include <string>

#include "tests/support/daemon_process.h"
#include "tests/support/temp_dir.h"

namespace orvex::test {

class SmbServer {
 public:
  SmbServer() = default;
  ~SmbServer();

  static std::string SkipReason();

  // False (with error()) when smbd did not come up.
  bool Start(const std::string& user, const std::string& password);

  int port() const { return port_; }
  const std::string& error() const { return error_; }

  // The job the share printed (empty, and a test failure, when none came
  // within `limit`). A server prints one job per test.
  std::string PrintedJob(std::chrono::seconds limit = std::chrono::seconds(30)) const;

 private:
  std::unique_ptr<TempDir> dir_;
  DaemonProcess smbd_;
  int port_ = 0;
  std::string user_;
  bool created_user_ = false;
  std::string error_;
};

}  // namespace orvex::test

#endif  // ORVEX_TESTS_PROGRAMS_SMB_SERVER_H_
