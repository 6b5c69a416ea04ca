// The RFC 1179 control file that describes one job to an LPD server, and
// the names of the job's files.
//
// Every text from the job's identity is made safe for the file before it
// goes in: control characters (a line feed would start a command of its
// own) become '_', and each field is cut to the length RFC 1179 allows,
// never inside a UTF-8 character. The data file is printed with 'l' (sent
// to the printer as it is, control characters included); no banner line,
// since the filter prints its own banners.
#ifndef ORVEX_PROGRAMS_LPDPRINT_CONTROL_FILE_H_
#define ORVEX_PROGRAMS_LPDPRINT_CONTROL_FILE_H_

#include <string>

#include "programs/io_common/job_identity.h"

namespace orvex::lpd {

struct JobFiles {
  std::string data;     // dfA<number><host>
  std::string control;  // cfA<number><host>
};

// `number` is taken modulo 1000; the host part keeps letters, digits, '.',
// '-' and '_' only ("localhost" when nothing is left), at most 31 of them.
JobFiles JobFileNames(int number, const std::string& host);

// H (host), P (user), J (job name), l and U (print and remove the data
// file), N (the job's name as its file name, which queue listings show).
std::string ControlFile(const JobIdentity& job, const JobFiles& files);

}  // namespace orvex::lpd

#endif  // ORVEX_PROGRAMS_LPDPRINT_CONTROL_FILE_H_
