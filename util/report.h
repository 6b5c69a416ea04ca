// Where the program's errors and diagnostics go.
//
// The process has one error reporter, a printf-style function chosen at
// start-up (standard error by default, the system log in the filter), and
// one debug flag. Every subsystem reports through here so that the choice is
// made in one place. Messages are translated through the "orvex" text domain
// once the catalogue is ready; the Raw variants never translate.
#ifndef ORVEX_UTIL_REPORT_H_
#define ORVEX_UTIL_REPORT_H_

#include <cstdarg>

#include "util/status.h"

namespace orvex {

using Reporter = void (*)(const char* format, ...);

// Installs `reporter`; null selects ReportToStderr.
void SetReporter(Reporter reporter);
Reporter CurrentReporter();

// Formats the message onto standard error and appends a newline.
void ReportToStderr(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Logs the message at LOG_ERR with identifier "OPP", facility LOG_LPR.
void ReportToSyslog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Translates `format` (when the catalogue is ready), formats, and hands the
// text to the current reporter without a line end of its own: one message
// is one line, and the reporter ends it.
void Report(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same without translation, for the texts that are never translated.
void ReportRaw(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Reports as Report does, and returns a failure of kind `code` whose message
// is the line reported: for a failure whose caller acts on it, and whose
// reason is said where it happens.
Status ReportFailure(StatusCode code, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The message catalogue's view of `text`: its translation once the catalogue
// is set up, else `text` itself.
const char* Translate(const char* text);
void SetCatalogueReady(bool ready);
bool CatalogueReady();

bool IsDebug();
void SetDebug(bool on);

}  // namespace orvex

#endif  // ORVEX_UTIL_REPORT_H_
