// The banner's sed expressions, run through the system's real sed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "filter/banner.h"

namespace orvex {
namespace {

// Runs `sed -e EXPRESSION` over `input` and returns what it printed.
std::string RunSed(const std::string& expression, const std::string& input) {
  int in[2], out[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(out), 0);
  pid_t child = fork();
  if (child == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    execlp("sed", "sed", "-e", expression.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(in[1]);
  std::string result;
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) result.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << expression;
  return result;
}

TEST(BannerSubstitution, HostileValuesAreTakenLiterally) {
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
      std::string(20000, 'x') + "/&\\",
      "\xc3\xa9t\xc3\xa9 \xff\xfe",
  };
  for (const std::string& value : values) {
    std::string expression = BannerSubstitution("{job-name}", value);
    // A line end in a value would start a template line of the value's own.
    std::string shown = value;
    for (char& c : shown) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    EXPECT_EQ(RunSed(expression, "<{job-name}>\n"), "<" + shown + ">\n") << expression.substr(0, 80);
  }
  EXPECT_NE(access("/tmp/orvex-never-written", F_OK), 0);
}

TEST(BannerSubstitution, ReplacesOnlyTheFirstOccurrenceOnALine) {
  EXPECT_EQ(RunSed(BannerSubstitution("{printer-name}", "lp"), "{printer-name} {printer-name}\nx\n"),
            "lp {printer-name}\nx\n");
  EXPECT_EQ(RunSed(BannerSubstitution("{job-billing}", ""), "a{job-billing}b\n"), "ab\n");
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
