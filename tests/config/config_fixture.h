// Start-up from a configuration document written into a private package
// root, with the test backend in place of the spoolers. Every case starts
// from a fresh context of its own.
#ifndef ORVEX_TESTS_CONFIG_CONFIG_FIXTURE_H_
#define ORVEX_TESTS_CONFIG_CONFIG_FIXTURE_H_

#include <gtest/gtest.h>

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "config/context.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_backend.h"

namespace orvex::test {

// Messages handed to the context's error reporter.
inline std::vector<std::string>& ReportedMessages() {
  static std::vector<std::string> messages;
  return messages;
}

inline void CollectReport(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char text[4096];
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  ReportedMessages().emplace_back(text);
}

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset();
    TestBackEnd().calls.clear();
    ReportedMessages().clear();
    for (int signal : kHandled) sigaction(signal, nullptr, &saved_[signal]);
  }
  void TearDown() override {
    Reset();
    // Start-up installs its own handlers and the process-wide reporter and
    // debug flag; later cases start from what this one found.
    for (int signal : kHandled) sigaction(signal, &saved_[signal], nullptr);
  }

  // A fresh context on the test backends, and the process-wide reporting
  // as a new process has it.
  void Reset() {
    context_ = std::make_unique<AppContext>(SystemPaths(), TestBackEnds());
    SetDebug(false);
    SetReporter(nullptr);
  }
  AppContext& context() { return *context_; }
  int PrinterCount() {
    return static_cast<int>(std::distance(context_->printers.begin(), context_->printers.end()));
  }

  // The configuration path: "<root>/orvexprint.cfg", where the document is
  // also written back.
  std::string ConfigPath() const { return root_.Path("orvexprint.cfg"); }

  // A document with the given root attributes and body.
  std::string Document(const std::string& attributes, const std::string& body) const {
    return "<?xml version=\"1.0\"?>\n<orvex root=\"" + root_.path() + "\" " + attributes + ">\n" + body +
           "</orvex>\n";
  }

  Status Load(const std::string& attributes, const std::string& body, mode_t mode = 0644) {
    WriteFile(ConfigPath(), Document(attributes, body), mode);
    return LoadConfig(context(), ConfigPath().c_str(), CollectReport);
  }

  static constexpr int kHandled[] = {SIGABRT, SIGSEGV, SIGILL, SIGBUS, SIGFPE, SIGCHLD};
  struct sigaction saved_[65] = {};
  TempDir root_;
  ScopedTestBackEnd backend_;
  std::unique_ptr<AppContext> context_;
};

}  // namespace orvex::test

#endif  // ORVEX_TESTS_CONFIG_CONFIG_FIXTURE_H_
