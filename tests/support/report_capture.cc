/*
 * Swaps the process's reporter for one that formats each message into a list, and puts the
 * previous one back on destruction. The list and the saved reporter are globals because a plain
 * function pointer carries no object. The list is cleared when a capture starts, not when it ends.
 */
#include "tests/support/report_capture.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "util/report.h"

namespace orvex::test {
namespace {

std::vector<std::string> g_messages;
Reporter g_previous = nullptr;

void Collect(const char* format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  // Longer messages are cut to 4095 characters plus the terminator.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  g_messages.emplace_back(text);
}

}  // namespace

ReportCapture::ReportCapture() {
  g_messages.clear();
  g_previous = CurrentReporter();
  SetReporter(Collect);
}

ReportCapture::~ReportCapture() { SetReporter(g_previous); }

const std::vector<std::string>& ReportCapture::messages() const { return g_messages; }

int ReportCapture::Count(const std::string& message) const {
  return static_cast<int>(std::count(g_messages.begin(), g_messages.end(), message));
}

std::string ReportCapture::All() const {
  std::string all;
  for (const auto& message : g_messages) all += message + "\n";
  return all;
}

}  // namespace orvex::test
