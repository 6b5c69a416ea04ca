// Keeps what is handed to the process's error reporter while the object
// lives, so a test can assert the messages (and that no secret is among
// them). Only one capture may live at a time.
#ifndef ORVEX_TESTS_SUPPORT_REPORT_CAPTURE_H_
#define ORVEX_TESTS_SUPPORT_REPORT_CAPTURE_H_

#include <string>
#include <vector>

namespace orvex::test {

// Installs the collecting reporter for its lifetime and restores the
// previous one afterwards.
class ReportCapture {
 public:
  ReportCapture();
  ~ReportCapture();
  ReportCapture(const ReportCapture&) = delete;
  ReportCapture& operator=(const ReportCapture&) = delete;

  // Each message as formatted, in the order reported.
  const std::vector<std::string>& messages() const;
  int Count(const std::string& message) const;
  // Every message followed by a newline, for searching.
  std::string All() const;
};

}  // namespace orvex::test

#endif  // ORVEX_TESTS_SUPPORT_REPORT_CAPTURE_H_
