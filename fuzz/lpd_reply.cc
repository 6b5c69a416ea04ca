// lpdprint's reading of an LPD server's answers over any bytes: the bytes
// are what the server sends on the connection before it closes it, read as
// the answers to one job's steps in lpdprint's order until one refuses.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "programs/lpdprint/lpd_reply.h"
#include "util/unique_fd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using orvex::lpd::Step;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  orvex::UniqueFd connection(fds[0]);
  {
    orvex::UniqueFd server(fds[1]);
    // Five answers take at most 5 * 512 bytes; the rest is never read, and
    // this much fits in the socket's buffer without a wait.
    const size_t sent = std::min<size_t>(size, 8192);
    if (sent > 0 && send(server.get(), data, sent, MSG_NOSIGNAL) != static_cast<ssize_t>(sent)) std::abort();
  }
  static constexpr Step kSteps[] = {Step::kQueue, Step::kFileHeader, Step::kFileData, Step::kFileHeader,
                                    Step::kFileData};
  for (Step step : kSteps) {
    if (!orvex::lpd::ReadAnswer(connection.get(), step, "lp@192.0.2.1:515", false, std::chrono::seconds(1)).ok()) {
      break;
    }
  }
  return 0;
}
