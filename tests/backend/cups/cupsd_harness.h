// A private CUPS daemon on 127.0.0.1 for tests.
//
// Start() writes a configuration of its own into a fresh directory under
// /tmp (printers, optionally a Basic-authentication policy), starts Debian's
// cupsd there on a free loopback port and waits until it answers; Stop() and
// the destructor end exactly that process and remove the directory. Only
// root can run cupsd this way: SkipReason() says why a test cannot.
#ifndef ORVEX_TESTS_BACKEND_CUPS_CUPSD_HARNESS_H_
#define ORVEX_TESTS_BACKEND_CUPS_CUPSD_HARNESS_H_

#include <memory>
#include <string>
#include <vector>

#include "tests/support/daemon_process.h"
#include "tests/support/loopback.h"
#include "tests/support/temp_dir.h"

namespace orvex::testing {

struct PrinterConf {
  std::string name = "";
  std::string info = "";
  std::string location = "";
  std::string state = "Idle";  // Idle or Stopped
  std::string stateMessage = "";
  bool accepting = true;
};

class CupsdHarness {
 public:
  CupsdHarness() = default;
  ~CupsdHarness();
  CupsdHarness(const CupsdHarness&) = delete;
  CupsdHarness& operator=(const CupsdHarness&) = delete;

  // Empty when a private cupsd can run here; else why not.
  static std::string SkipReason();

  // With `basic_auth`, the operations in `protected_operations` need a
  // valid local account over HTTP Basic. False (with `error()` set) when
  // cupsd refused the configuration or never answered.
  bool Start(const std::vector<PrinterConf>& printers, bool basic_auth = false,
             const std::string& protected_operations = "CUPS-Get-Printers Get-Jobs");
  // One daemon for a whole test suite, started in its SetUpTestSuite; null,
  // with `skip` saying why the suite's cases are skipped, when none can run
  // here or it did not start.
  static std::unique_ptr<CupsdHarness> StartForSuite(const std::vector<PrinterConf>& printers,
                                                     std::string* skip, bool basic_auth = false);
  void Stop();

  int port() const { return port_; }
  // The document of job `job_id` as the server keeps it, also once the job
  // has ended; empty when there is none.
  std::string JobDocument(int job_id) const;
  const std::string& error() const { return error_; }

  // Submits a held job of `bytes` bytes owned by `user`; its job id, or 0.
  int SubmitHeldJob(const std::string& printer, const std::string& user,
                    const std::string& title, size_t bytes);

 private:
  std::unique_ptr<test::TempDir> dir_;
  test::DaemonProcess cupsd_;
  int port_ = 0;
  std::string error_;
};

// A port on 127.0.0.1 that was free a moment ago.
using test::FreeLoopbackPort;

// Makes sure a local account `user` with `password` exists; true when this
// call created it (the caller removes it with RemoveLocalAccount).
bool EnsureLocalAccount(const std::string& user, const std::string& password);
void RemoveLocalAccount(const std::string& user);

}  // namespace orvex::testing

#endif  // ORVEX_TESTS_BACKEND_CUPS_CUPSD_HARNESS_H_
