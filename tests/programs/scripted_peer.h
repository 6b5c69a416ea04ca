// A printer or server on 127.0.0.1 that misbehaves as a test scripts it,
// for the faults that no real daemon here can be made to show: a refusal
// trickled a byte at a time, a reply without end, words with control
// characters.
//
// For each connection, one at a time: it reads until the client's request
// has arrived (its first `request_end`), sends `reply`, and then sends
// `repeat` again and again, one every `interval`, until the client hangs up
// or `limit` has passed since the connection came. It then closes the
// connection and waits for the next. Everything ends with the object.
#ifndef ORVEX_TESTS_PROGRAMS_SCRIPTED_PEER_H_
#define ORVEX_TESTS_PROGRAMS_SCRIPTED_PEER_H_

#include <chrono>
#include <string>
#include <thread>

#include "util/unique_fd.h"

namespace orvex::test {

struct PeerScript {
  std::string request_end;
  std::string reply;
  std::string repeat = "";  // empty: the connection is only held
  std::chrono::milliseconds interval{100};
  std::chrono::seconds limit{60};
};

class ScriptedPeer {
 public:
  explicit ScriptedPeer(PeerScript script);
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  int port() const { return port_; }

 private:
  void Serve();
  // Waits up to `wait` for `fd` to be readable; false when the object is
  // being destroyed.
  bool WaitReadable(int fd, std::chrono::milliseconds wait, bool* readable) const;

  PeerScript script_;
  UniqueFd listener_;
  UniqueFd wake_read_;
  UniqueFd wake_write_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace orvex::test

#endif  // ORVEX_TESTS_PROGRAMS_SCRIPTED_PEER_H_
