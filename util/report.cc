#include "util/report.h"

#include <libintl.h>
#include <syslog.h>

#include <cstdio>
#include <string>

namespace orvex {
namespace {

// How this process reports. Process-wide on purpose: the child-exit signal
// handler reads the debug flag, and the message catalogue it describes is
// itself the C library's process-wide state.
struct Diagnostics {
  Reporter reporter = ReportToStderr;
  bool catalogueReady = false;
  bool debug = false;
};
Diagnostics g_diagnostics;

std::string Format(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return std::string();
  std::string text(static_cast<size_t>(n), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  // A reporter ends the line itself; some of the system's own texts end in
  // a line feed of their own, which would leave an empty line after them.
  if (text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

void SetReporter(Reporter reporter) { g_diagnostics.reporter = reporter ? reporter : ReportToStderr; }
Reporter CurrentReporter() { return g_diagnostics.reporter; }

void ReportToStderr(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

void ReportToSyslog(const char* format, ...) {
  openlog("OPP", LOG_PID | LOG_CONS, LOG_LPR);
  va_list args;
  va_start(args, format);
  vsyslog(LOG_ERR, format, args);
  va_end(args);
}

const char* Translate(const char* text) {
  return g_diagnostics.catalogueReady ? dcgettext("orvex", text, LC_MESSAGES) : text;
}

void Report(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = Format(Translate(format), args);
  va_end(args);
  g_diagnostics.reporter("%s", text.c_str());
}

Status ReportFailure(StatusCode code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = Format(Translate(format), args);
  va_end(args);
  g_diagnostics.reporter("%s", text.c_str());
  return Status::Failed(code, std::move(text));
}

void ReportRaw(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = Format(format, args);
  va_end(args);
  g_diagnostics.reporter("%s", text.c_str());
}

void SetCatalogueReady(bool ready) { g_diagnostics.catalogueReady = ready; }
bool CatalogueReady() { return g_diagnostics.catalogueReady; }

bool IsDebug() { return g_diagnostics.debug; }
void SetDebug(bool on) { g_diagnostics.debug = on; }

}  // namespace orvex
