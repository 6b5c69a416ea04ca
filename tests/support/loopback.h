// TCP on 127.0.0.1 for tests that stand in for a printer or a server: a
// listening socket on a port the kernel picks, a port where nothing
// listens, and whether something answers on a port.
#ifndef ORVEX_TESTS_SUPPORT_LOOPBACK_H_
#define ORVEX_TESTS_SUPPORT_LOOPBACK_H_

namespace orvex::test {

struct LoopbackListener {
  // The caller closes it.
  int fd = -1;
  int port = 0;
};

// A socket bound to 127.0.0.1 and listening with `backlog`; with
// `receiveBuffer` above 0, its receive buffer is made that small first, so
// that a peer that never reads fills it at once. fd -1 when that failed.
LoopbackListener ListenOnLoopback(int backlog, int receiveBuffer = 0);

// A port on 127.0.0.1 that was free a moment ago, for a daemon to take or
// for a connection that must be refused.
int FreeLoopbackPort();

// Whether a connection to the port on 127.0.0.1 is accepted.
bool LoopbackPortAnswers(int port);

}  // namespace orvex::test

#endif  // ORVEX_TESTS_SUPPORT_LOOPBACK_H_
