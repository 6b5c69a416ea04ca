// The printer's credentials file, named by the printer element's
// `credentials` attribute (ORVEX_CREDENTIALS), in smbclient's
// authentication-file format:
//
//   username = alice
//   password = secret
//   domain   = WORKGROUP
//
// The file must be a regular file (not a link) owned by the user the
// program runs as, with no permission for group or others: a password that
// anyone else can read, or replace, is refused before it is used. Its
// contents are never written anywhere by these programs.
#ifndef ORVEX_PROGRAMS_IO_COMMON_CREDENTIALS_H_
#define ORVEX_PROGRAMS_IO_COMMON_CREDENTIALS_H_

#include <string>

#include "programs/io_common/outcome.h"
#include "util/unique_fd.h"

namespace orvex::io {

struct Credentials {
  std::string user;
  std::string password;
  std::string domain;
};

// Opens `path` and checks it as above; an unsafe or unreadable file is
// kNever (the job cannot print until the file is mended).
Result<UniqueFd> OpenCredentialsFile(const std::string& path);

// Reads the opened file from its start. Unknown keys and lines without '='
// are ignored; blanks around keys and values are not part of them.
Result<Credentials> ReadCredentials(int fd, const std::string& path);

}  // namespace orvex::io

#endif  // ORVEX_PROGRAMS_IO_COMMON_CREDENTIALS_H_
