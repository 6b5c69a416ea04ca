// An LPD server's answers, read from the connection, and what they mean,
// as one clear line each.
//
// A server acknowledges each step with a zero byte. Anything else refuses
// it: BSD lpd answers 1 to a queue it does not know or that takes no jobs
// and 2 when it has no room for a file; LPRng adds 3 for a job it will not
// take at all. Some servers answer a refusal with a line of text instead
// ("Your host does not have line printer access"), which is passed on.
#ifndef ORVEX_PROGRAMS_LPDPRINT_LPD_REPLY_H_
#define ORVEX_PROGRAMS_LPDPRINT_LPD_REPLY_H_

#include <chrono>
#include <string>

#include "programs/io_common/outcome.h"

namespace orvex::lpd {

// The step that was answered.
enum class Step {
  kQueue,       // "receive a printer job" for the queue
  kFileHeader,  // the count and name of a file
  kFileData,    // the file's bytes and the closing zero
};

// The failure that answer `code` (not 0) to `step` means. `server` names
// the server and queue ("laser@host:515"); `text` is the rest of the line
// when the server answered in words.
Status Refusal(int code, Step step, const std::string& server, const std::string& text = "");

// The failure when the server closed the connection instead of answering.
// `reserved_port` tells whether the connection came from a port below 1024.
Status HungUp(Step step, const std::string& server, bool reserved_port);

// Reads the server's answer to `step` from the connection `fd`, waiting at
// most `wait` for the whole of it: Ok for a zero byte, else the failure the
// answer means. A refusal in words is read to the end of its line, at most
// 512 bytes of it and as much as arrives within `wait`.
Status ReadAnswer(int fd, Step step, const std::string& server, bool reserved_port, std::chrono::milliseconds wait);

}  // namespace orvex::lpd

#endif  // ORVEX_PROGRAMS_LPDPRINT_LPD_REPLY_H_
