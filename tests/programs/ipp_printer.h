// A real IPP Everywhere printer for tests: CUPS's ippeveprinter on
// localhost (127.0.0.1 and ::1), with the document formats the test names,
// keeping every document it receives in its spool directory.
//
// ippeveprinter will not start without a D-Bus system bus (for DNS-SD,
// which is turned off), so a private dbus-daemon is started for it. Both
// end with the object.
#ifndef ORVEX_TESTS_PROGRAMS_IPP_PRINTER_H_
#define ORVEX_TESTS_PROGRAMS_IPP_PRINTER_H_

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/daemon_process.h"
#include "tests/support/temp_dir.h"

namespace orvex::test {

class IppPrinter {
 public:
  IppPrinter() = default;
  ~IppPrinter();

  static std::string SkipReason();

  struct Setup {
    std::string formats;                    // ippeveprinter's -f list
    std::vector<std::string> options = {};  // more of its options: -2, -s 10,5 (colour)
    std::string attributes = "";            // when not empty, its -a file (ATTR lines) instead of -f
    int port = 0;                          // 0: a free one
    std::string command = "/bin/true";     // its -c print command, run on each document
  };

  // False (with error()) when it did not come up.
  bool Start(const std::string& formats) { return Start(Setup{formats}); }
  bool Start(const Setup& setup);
  // Ends the printer (and its bus), so that another may take its port.
  void Stop();

  int port() const { return port_; }
  std::string uri() const { return "ipp://localhost:" + std::to_string(port_) + "/ipp/print"; }
  const std::string& error() const { return error_; }

  // The document of job `job_id` once the printer has processed it
  // (empty after `limit`), and the printer's file name for it.
  std::string Document(int job_id, std::string* file_name = nullptr,
                       std::chrono::seconds limit = std::chrono::seconds(30)) const;

 private:
  std::unique_ptr<TempDir> dir_;
  DaemonProcess bus_;
  DaemonProcess printer_;
  int port_ = 0;
  std::string error_;
};

}  // namespace orvex::test

#endif  // ORVEX_TESTS_PROGRAMS_IPP_PRINTER_H_
