#include "util/report.h"

#include <libintl.h>
#include <syslog.h>

#include <cstdio>
#include <string>

namespace orvex {
namespace {

Reporter g_reporter = ReportToStderr;
bool g_catalogue_ready = false;
bool g_debug = false;

std::string Format(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return std::string();
  std::string text(static_cast<size_t>(n), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

}  // namespace

void SetReporter(Reporter reporter) { g_reporter = reporter ? reporter : ReportToStderr; }
Reporter CurrentReporter() { return g_reporter; }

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
  return g_catalogue_ready ? dcgettext("orvex", text, LC_MESSAGES) : text;
}

void Report(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = Format(Translate(format), args);
  va_end(args);
  g_reporter("%s", text.c_str());
}

void ReportRaw(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = Format(format, args);
  va_end(args);
  g_reporter("%s", text.c_str());
}

void SetCatalogueReady(bool ready) { g_catalogue_ready = ready; }
bool CatalogueReady() { return g_catalogue_ready; }

bool IsDebug() { return g_debug; }
void SetDebug(bool on) { g_debug = on; }

}  // namespace orvex
