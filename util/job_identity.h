// The one record of whose job it is: queue, user, host, job name and job id,
// as the spooler said them.
//
// The filter reads them from the spooler's argument list once
// (filter/spooler_arguments.h) and hands them to every program it starts
// (the PostScript stage, the banner's sed, the I/O programs) in the
// environment, one variable a field:
//
//   ORVEX_JOB_QUEUE  ORVEX_JOB_USER  ORVEX_JOB_HOST  ORVEX_JOB_NAME  ORVEX_JOB_ID
//
// Every variable is set, an unknown field to the empty text, so a program
// never takes a value that the spooler's own environment happened to carry.
// Values are bytes as the spooler gave them; a program escapes them where
// its output needs it. No program re-reads the spooler's arguments: a job
// name that looks like an option ("-nroot") is only ever a job name.
#ifndef ORVEX_UTIL_JOB_IDENTITY_H_
#define ORVEX_UTIL_JOB_IDENTITY_H_

#include <string>

namespace orvex {

struct JobIdentity {
  std::string queue{};
  std::string user{};
  std::string host{};
  std::string name{};
  std::string id{};
};

// Sets the five variables in this process's environment, so that every
// program started after it inherits them. False when the environment
// cannot take them (out of memory).
bool ExportJobIdentity(const JobIdentity& job);

// The identity a program was started with; fields whose variable is unset
// are empty.
JobIdentity JobIdentityFromEnvironment();

// A field, or "(none)" when it is empty: how banners and logs show a
// missing value.
const char* ShownOrNone(const std::string& field);

}  // namespace orvex

#endif  // ORVEX_UTIL_JOB_IDENTITY_H_
