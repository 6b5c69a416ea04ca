// Collects what the backend reports through the context's reporter, so a
// test can assert the messages (and that no secret is among them).
#ifndef ORVEX_TESTS_BACKEND_CUPS_REPORT_CAPTURE_H_
#define ORVEX_TESTS_BACKEND_CUPS_REPORT_CAPTURE_H_

#include <string>
#include <vector>

namespace orvex::testing {

// Installs the collecting reporter for its lifetime and restores the
// previous one afterwards.
class ReportCapture {
 public:
  ReportCapture();
  ~ReportCapture();
  ReportCapture(const ReportCapture&) = delete;
  ReportCapture& operator=(const ReportCapture&) = delete;

  const std::vector<std::string>& messages() const;
  int Count(const std::string& message) const;
  // Every message joined, for searching.
  std::string All() const;
};

}  // namespace orvex::testing

#endif  // ORVEX_TESTS_BACKEND_CUPS_REPORT_CAPTURE_H_
