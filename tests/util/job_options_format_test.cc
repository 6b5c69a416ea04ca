/*
 * Checks the two-line job-options text in both directions: a formatter joins the option string and
 * the queue name, and a parser splits them again. The first test sends each accepted pair through
 * both and compares the ends, so a change to one side alone shows up here. The second feeds the
 * parser hand-made bytes, and the last checks how the file's path is built.
 */
#include "util/job_options_format.h"

#include <gtest/gtest.h>

#include <string>

namespace orvex {
namespace {

// What the print command writes, the filter reads back unchanged, up to
// the size the filter reads; past it nothing is written.
TEST(JobOptionsFormatTest, WhatIsWrittenIsReadBackUpToTheBound) {
  // A queue of five characters leaves the option string 65536 - 7 bytes.
  const size_t at_bound = kJobOptionsFileMaxBytes - 7;
  const struct {
    const char* what;
    std::string options;
    const char* queue;
    bool fits;
  } cases[] = {
      {"plain options", "media=A4 Duplex=None", "laser", true},
      {"quotes, commas and blanks", "title='a, b'  page-ranges=1-3,7 ", "laser", true},
      {"no options", "", "laser", true},
      {"far beyond an old 1023-character line", "title=" + std::string(5000, 'x'), "laser", true},
      {"line 1 at the bound", std::string(at_bound, 'x'), "laser", true},
      {"line 1 one byte over the bound", std::string(at_bound + 1, 'x'), "laser", false},
      {"a line feed in the options", "title=a\nb", "laser", false},
      {"a carriage return in the options", "title=a\rb", "laser", false},
      {"a line end in the queue", "media=A4", "la\nser", false},
      {"no queue", "media=A4", "", false},
  };
  for (const auto& c : cases) {
    Result<std::string> written = FormatJobOptionsFile(c.options, c.queue);
    ASSERT_EQ(written.ok(), c.fits) << c.what;
    if (!c.fits) {
      EXPECT_EQ(written.status().code(), StatusCode::kNever) << c.what;
      EXPECT_FALSE(written.status().message().empty()) << c.what;
      // A refused result holds no text, so the checks below that dereference it must be skipped.
      continue;
    }
    const std::string& bytes = *written;
    EXPECT_LE(bytes.size(), kJobOptionsFileMaxBytes) << c.what;
    JobOptionsFile read = ParseJobOptionsFile(bytes);
    EXPECT_EQ(read.options, c.options) << c.what;
    EXPECT_EQ(read.queue, std::optional<std::string>(c.queue)) << c.what;
  }
  // 65529 option bytes, a line end, five bytes of queue and another line end make exactly 65536.
  EXPECT_EQ(FormatJobOptionsFile(std::string(at_bound, 'x'), "laser")->size(), kJobOptionsFileMaxBytes);
  EXPECT_EQ(FormatJobOptionsFile(std::string(at_bound + 1, 'x'), "laser").status().message(),
            "the options make a job-options file of 65537 bytes, more than the 65536 bytes the filter reads");
}

// Files from elsewhere (another writer, an edited file) are read by the
// same line rules.
TEST(JobOptionsFormatTest, EachLineEndsAtAnyLineEnd) {
  const struct {
    const char* bytes;
    const char* options;
    std::optional<std::string> queue;
  } cases[] = {
      {"media=A4\nlaser\n", "media=A4", "laser"},
      {"media=A4\r\nlaser\r\n", "media=A4", ""},
      {"media=A4\rlaser", "media=A4", "laser"},
      {"media=A4\n\n", "media=A4", ""},
      {"media=A4\n", "media=A4", std::nullopt},
      {"media=A4", "media=A4", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const auto& c : cases) {
    JobOptionsFile read = ParseJobOptionsFile(c.bytes);
    EXPECT_EQ(read.options, c.options) << c.bytes;
    EXPECT_EQ(read.queue, c.queue) << c.bytes;
  }
}

TEST(JobOptionsFormatTest, TheNameIsThePrefixAndTheId) {
  // The id is appended as it stands, so the separating dot belongs to the prefix.
  EXPECT_EQ(JobOptionsFilePath(SystemPaths(), "4711"), "/tmp/opp-jobopts.4711");
  SystemPaths paths;
  paths.jobOptionsPrefix = "/var/tmp/test/jobopts.";
  EXPECT_EQ(JobOptionsFilePath(paths, "4711"), "/var/tmp/test/jobopts.4711");
}

}  // namespace
}  // namespace orvex
