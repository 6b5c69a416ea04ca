// The banner's sed expressions, run through the system's real sed.
#include <gtest/gtest.h>

#include <string>

#include "filter/banner.h"
#include "tests/support/program_run.h"

namespace orvex {
namespace {

// Runs `sed -e EXPRESSION` over `input` and returns what it printed.
std::string RunSed(const std::string& expression, const std::string& input) {
  test::ProgramResult sed = test::RunProgram({.program = "sed", .args = {"-e", expression}, .input = input});
  EXPECT_EQ(sed.status, 0) << expression << ": " << sed.err;
  return sed.out;
}

// Runs `command` through the shell and returns its standard output.
std::string Capture(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}

// `value` in a string of the template, as sed fills it, then read back by
// a real PostScript interpreter.
std::string ThroughStringAndBack(const std::string& value, std::string* filled) {
  std::string expression = BannerSubstitution("{job-name}", value);
  *filled = RunSed(expression, "({job-name}) print\n");
  std::string quoted;
  for (char c : *filled) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return Capture("printf '%s' '" + quoted + "' | gs -q -dSAFER -dNODISPLAY -dNOPAUSE -dBATCH - 2>&1");
}

TEST(BannerSubstitution, HostileValuesComeBackByteForByte) {
  if (Capture("command -v gs").empty()) GTEST_SKIP() << "needs ghostscript (gs)";
  std::string all_bytes;
  for (int c = 1; c < 256; ++c) all_bytes.push_back(static_cast<char>(c));
  const std::string values[] = {
      "",
      "plain",
      "a/b/c",
      "&& & \\1 \\n \\",
      "trailing\\",
      "line one\nline two",
      "semi;colon; p; w /tmp/orvex-never-written",
      "/e touch /tmp/orvex-never-written",
      "braces {job-name} {} }{",
      "carriage\rreturn",
      "tab\there\x01\x02\x1b[0m\x7f",
      "quotes ' \" ` $(id)",
      "[regex] .* ^$",
      "unbalanced ((( ) \\) (",
      "%%Page: 1 1",
      "%%BeginBinary: 999999",
      "x\n%%Trailer\r%%EOF\n",
      std::string("nul\0byte", 8),
      std::string(20000, 'x') + "/&\\",
      "\xc3\xa9t\xc3\xa9 \xff\xfe",
      all_bytes,
  };
  for (const std::string& value : values) {
    std::string filled;
    EXPECT_TRUE(ThroughStringAndBack(value, &filled) == value) << value.substr(0, 80);
    // One line of printable ASCII: nothing of the value starts a line.
    ASSERT_FALSE(filled.empty());
    EXPECT_EQ(filled.find_first_of("\r\n"), filled.size() - 1) << value.substr(0, 80);
    for (char c : filled) {
      EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << value.substr(0, 80);
    }
  }
  EXPECT_NE(access("/tmp/orvex-never-written", F_OK), 0);
}

TEST(PostScriptStringBody, EscapesWhatCouldEndTheStringOrALine) {
  EXPECT_EQ(PostScriptStringBody("a(b)c\\d"), "a\\(b\\)c\\\\d");
  EXPECT_EQ(PostScriptStringBody(std::string("\n\r\0\x7f\xff%", 6)), "\\012\\015\\000\\177\\377%");
  EXPECT_EQ(PostScriptStringBody("{job-id} %%Page: 1 1"), "{job-id} %%Page: 1 1");
}

TEST(BannerSubstitution, ReplacesOnlyTheFirstOccurrenceOnALine) {
  EXPECT_EQ(RunSed(BannerSubstitution("{printer-name}", "lp"), "{printer-name} {printer-name}\nx\n"),
            "lp {printer-name}\nx\n");
  EXPECT_EQ(RunSed(BannerSubstitution("{job-billing}", ""), "a{job-billing}b\n"), "ab\n");
}

// Each template, filled by sed as the filter fills it, is a PostScript page
// that a real interpreter renders with the job's values on it, whatever
// characters they hold.
TEST(BannerTemplates, RenderTheJobsValues) {
  if (Capture("command -v gs").empty()) GTEST_SKIP() << "needs ghostscript (gs)";
  const char* const values[][2] = {
      {"{printer-name}", "laser2"},
      {"{job-id}", "4711"},
      {"{job-name}", "a (b \\ c)) % x } {"},
      {"{job-originating-user-name}", "mallory)show"},
      {"{job-billing}", ""},
  };
  for (const char* name : {"standard", "confidential"}) {
    std::string script = "sed";
    for (const auto& value : values) {
      std::string expression = BannerSubstitution(value[0], value[1]);
      std::string quoted;
      for (char c : expression) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
      }
      script += " -e '" + quoted + "'";
    }
    script += std::string(" ") + ORVEX_SOURCE_DIR + "/data/" + name +
              " | gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=txtwrite -sOutputFile=- - 2>&1";
    std::string text = Capture(script);
    for (const char* expected : {"laser2", "4711", "a (b \\ c)) % x } {", "mallory)show"}) {
      EXPECT_NE(text.find(expected), std::string::npos) << name << " lacks " << expected << ":\n" << text;
    }
    EXPECT_EQ(text.find("Error"), std::string::npos) << text;
  }
}

// Job names that once broke the banner: a control byte, and lines the
// PostScript stage reads for the document's structure.
TEST(BannerTemplates, HostileJobNamesRender) {
  if (Capture("command -v gs").empty()) GTEST_SKIP() << "needs ghostscript (gs)";
  const std::string names[] = {"a\x01b", "%%Page: 2 2", "%%BeginBinary: 999999", "x\n%%Trailer\n%%EOF", "(%%EOF"};
  for (const char* name : {"standard", "confidential"}) {
    for (const std::string& job_name : names) {
      std::string quoted;
      for (char c : BannerSubstitution("{job-name}", job_name)) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
      }
      std::string text = Capture("sed -e '" + quoted + "' " + ORVEX_SOURCE_DIR + "/data/" + name +
                                 " | gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=txtwrite -sOutputFile=- - 2>&1");
      EXPECT_EQ(text.find("Error"), std::string::npos) << name << ":\n" << text;
      // The printable part of the name shows where the title goes.
      const std::string shown = job_name.substr(job_name.rfind('%') == std::string::npos ? 0 : job_name.find('%'), 6);
      EXPECT_NE(text.find(shown), std::string::npos) << name << " lacks " << shown << ":\n" << text;
    }
  }
}

// A value is shown on the page and never runs: whatever follows a line end
// in it would otherwise be read by the interpreter as the template's own
// PostScript.
TEST(BannerTemplates, ValuesNeverRunAsPostScript) {
  if (Capture("command -v gs").empty()) GTEST_SKIP() << "needs ghostscript (gs)";
  const std::string payloads[] = {
      "t\n(INJECTED) print flush\n",
      "t\r(INJECTED) print flush\r",
      "t\n\r/show { pop (INJECTED) print flush } def\n",
  };
  for (const char* name : {"standard", "confidential"}) {
    for (const std::string& payload : payloads) {
      std::string expression = BannerSubstitution("{job-name}", payload);
      std::string quoted;
      for (char c : expression) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
      }
      std::string text = Capture("sed -e '" + quoted + "' " + ORVEX_SOURCE_DIR + "/data/" + name +
                                 " | gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=nullpage - 2>&1");
      EXPECT_EQ(text.find("INJECTED"), std::string::npos) << name << ":\n" << text;
      EXPECT_EQ(text.find("Error"), std::string::npos) << name << ":\n" << text;
    }
  }
}

}  // namespace
}  // namespace orvex
