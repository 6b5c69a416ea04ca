// Shared pieces of the LPRng/BSD backend tests: a scratch directory, a
// reporter that keeps messages, and running a test body with the test's
// own file in place of /etc/printcap.
#ifndef ORVEX_TESTS_BACKEND_LPR_TEST_SUPPORT_H_
#define ORVEX_TESTS_BACKEND_LPR_TEST_SUPPORT_H_

#include <string>
#include <vector>

namespace orvex::testing {

// A directory that lives as long as the object. In the child that
// RunsWithPrintcap starts, it is the parent's directory and stays.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Writes `text` to File(name) and returns that path.
  std::string Write(const std::string& name, const std::string& text) const;
  // Writes an executable shell script.
  std::string WriteScript(const std::string& name, const std::string& body) const;

 private:
  std::string path_;
  bool owned_;
};

std::string ReadFile(const std::string& path);
void WriteFileAt(const std::string& path, const std::string& text);

// The directory of the project's copies of the real lpq listings.
std::string LpqData(const std::string& name);

// Messages handed to the error reporter while the object lives.
class ReportCapture {
 public:
  ReportCapture();
  ~ReportCapture();
  const std::vector<std::string>& messages() const;
};

// Makes the test body run with `printcap` bind-mounted over /etc/printcap in
// a private mount namespace, so the machine's own file never changes and
// never leaks in. In the test process it re-runs the current test in a
// child that does so, records the child's result, and returns false; in
// that child it sets up the mount and returns true. Skips (false) when the
// process is not root or the namespace cannot be made.
//
//   if (!RunsWithPrintcap(dir, printcap)) return;
bool RunsWithPrintcap(const ScratchDir& dir, const std::string& printcap);

}  // namespace orvex::testing

#endif  // ORVEX_TESTS_BACKEND_LPR_TEST_SUPPORT_H_
