// Runs the stage's engine on documents held in strings, through real files:
// the input is read from a file descriptor and the output written to one,
// as the stage does with its standard streams.
#ifndef ORVEX_TESTS_PROGRAMS_PSTOPS_STAGE_FIXTURE_H_
#define ORVEX_TESTS_PROGRAMS_PSTOPS_STAGE_FIXTURE_H_

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "programs/pstops/rewriter.h"
#include "tests/support/temp_dir.h"

namespace orvex::pstops::test {

using orvex::test::ReadFile;
using orvex::test::TempDir;
using orvex::test::WriteFile;

// A descriptor open for reading on a file holding `content`.
class InputFile {
 public:
  explicit InputFile(const std::string& content) {
    WriteFile(dir_.Path("in"), content);
    fd_ = open(dir_.Path("in").c_str(), O_RDONLY | O_CLOEXEC);
  }
  ~InputFile() { close(fd_); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  int fd() const { return fd_; }

 private:
  TempDir dir_;
  int fd_ = -1;
};

struct Rewritten {
  std::string out;
  RewriteOutcome report;
  std::string error() const { return report.status.message(); }
};

inline Rewritten Rewrite(const StageSettings& settings, const std::string& input) {
  InputFile in(input);
  TempDir dir;
  std::string out_path = dir.Path("out");
  int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  Rewritten result;
  result.report = RewriteDocument(settings, in.fd(), out);
  close(out);
  result.out = ReadFile(out_path);
  return result;
}

// A DSC document with `pages` pages; page i has the label "Li" and draws
// nothing but its number.
inline std::string DscDocument(int pages) {
  std::string doc = "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(pages) + "\n%%EndComments\n";
  doc += "%%BeginProlog\n/n { pop } def\n%%EndProlog\n";
  for (int i = 1; i <= pages; ++i) {
    std::string n = std::to_string(i);
    doc += "%%Page: L" + n + " " + n + "\n" + n + " n showpage\n";
  }
  return doc + "%%Trailer\n%%EOF\n";
}

// The "%%Page:" lines of `text` without the keyword, in order.
inline std::vector<std::string> PageComments(const std::string& text) {
  std::vector<std::string> pages;
  for (size_t at = text.find("%%Page: "); at != std::string::npos; at = text.find("%%Page: ", at + 1)) {
    if (at > 0 && text[at - 1] != '\n') continue;
    size_t end = text.find('\n', at);
    pages.push_back(text.substr(at + 8, end - at - 8));
  }
  return pages;
}

}  // namespace orvex::pstops::test

#endif  // ORVEX_TESTS_PROGRAMS_PSTOPS_STAGE_FIXTURE_H_
