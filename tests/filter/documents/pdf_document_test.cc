// How the PDF converter's end becomes the job's: stand-in converters that
// end each way pdftops can (the real one runs in document_e2e_test).
#include "filter/documents/pdf_document.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"
#include "util/status.h"

namespace orvex {
namespace {

// Runs ConvertPdf with small shell scripts as the converter and checks what it makes of their exit
// status, standard error and output. The first test goes through the failures, each with a status
// code and a piece of the message. The second takes a success and checks the arguments passed and
// the descriptor returned.
TEST(ConvertPdfTest, ConverterEndDecidesTheJob) {
  test::TempDir dir;
  const std::string pdf_path = dir.Write("job.pdf", "%PDF-1.4\n");
  struct Case {
    const char* what;
    std::string body;  // the converter's shell script; empty: no such program
    // A converter that cannot be run and exit status 2 give kTryLater; statuses 1 and 3 and death
    // by a signal give kNever.
    StatusCode code;
    // Searched for as a part of the whole message. The damaged PDF prints two errors, and the
    // second must follow the colon.
    std::string message;
  } cases[] = {
      {"not installed", "", StatusCode::kTryLater,
       "/none/pdftops, the PDF converter, cannot be run (Debian package poppler-utils)"},
      {"damaged PDF",
       "echo 'Syntax Error: Missing endstream' >&2\necho 'Syntax Error: Couldn'\\''t read xref table' >&2\nexit 1",
       StatusCode::kNever, "cannot convert the PDF document: Syntax Error: Couldn't read xref table"},
      {"silent failure", "exit 3", StatusCode::kNever, "cannot convert the PDF document"},
      {"no room for the output", "echo 'Error: write failed' >&2\nexit 2", StatusCode::kTryLater,
       "could not write the PostScript of the PDF document: Error: write failed"},
      {"killed", "kill -KILL $$", StatusCode::kNever, "was ended by signal 9 while converting the PDF document"},
  };
  for (const Case& c : cases) {
    const std::string converter = c.body.empty() ? "/none/pdftops" : dir.WriteScript("pdftops", c.body);
    UniqueFd pdf(open(pdf_path.c_str(), O_RDONLY | O_CLOEXEC));
    Result<UniqueFd> converted = ConvertPdf(pdf.get(), PageFrame(), converter);
    // Stops the test here on an unexpected success, before the error's code and message are read.
    ASSERT_FALSE(converted.ok()) << c.what;
    EXPECT_EQ(converted.status().code(), c.code) << c.what;
    EXPECT_NE(converted.status().message().find(c.message), std::string::npos)
        << c.what << ": " << converted.status().message();
  }
}

TEST(ConvertPdfTest, DocumentComesBackAtItsStartWithThePageSizeAsked) {
  test::TempDir dir;
  const std::string pdf_path = dir.Write("job.pdf", "%PDF-1.4\nbody\n");
  // Writes its arguments after the PDF it was given by name.
  const std::string converter = dir.WriteScript("pdftops", "cat \"$5\"; echo \"$@\"");
  UniqueFd pdf(open(pdf_path.c_str(), O_RDONLY | O_CLOEXEC));
  // Leaves the input at offset 3; the output must still begin with the whole %PDF-1.4 line.
  lseek(pdf.get(), 3, SEEK_SET);
  PageFrame a4;
  // The sizes reach the converter as whole points, rounded to the nearest: 595.3 becomes 595 and
  // 841.9 becomes 842, where cutting would give 841.
  a4.width = 595.3;
  a4.height = 841.9;
  Result<UniqueFd> converted = ConvertPdf(pdf.get(), a4, converter);
  ASSERT_TRUE(converted.ok()) << converted.status().message();
  char bytes[256];
  // Reads without seeking first, so a descriptor left at the end of the output would give nothing.
  const ssize_t n = read(converted->get(), bytes, sizeof bytes);
  EXPECT_EQ(std::string(bytes, n > 0 ? n : 0), "%PDF-1.4\nbody\n-paperw 595 -paperh 842 /dev/fd/3 -\n");
}

}  // namespace
}  // namespace orvex
