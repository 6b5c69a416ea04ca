/*
 * Plays a scripted TCP server from a background thread. The constructor opens the listener and a
 * wake pipe before it starts that thread, so the port is known once the object exists. The thread
 * takes one connection, reads the request, sends the reply and its repeats, then goes back for the
 * next client. Its waits go through one poll helper that also watches the pipe: the destructor's
 * byte makes the helper return false, which ends the thread and lets the join finish.
 */
#include "tests/programs/scripted_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/loopback.h"

namespace orvex::test {

ScriptedPeer::ScriptedPeer(PeerScript script) : script_(std::move(script)) {
  const LoopbackListener listener = ListenOnLoopback(4);
  listener_.Reset(listener.fd);
  port_ = listener.port;
  int wake[2];
  if (pipe2(wake, O_CLOEXEC) == 0) {
    wake_read_.Reset(wake[0]);
    wake_write_.Reset(wake[1]);
  }
  thread_ = std::thread([this] { Serve(); });
}

ScriptedPeer::~ScriptedPeer() {
  char byte = 0;
  (void)!write(wake_write_.get(), &byte, 1);
  thread_.join();
}

bool ScriptedPeer::WaitReadable(int fd, std::chrono::milliseconds wait, bool* readable) const {
  pollfd fds[2] = {{wake_read_.get(), POLLIN, 0}, {fd, POLLIN, 0}};
  int ready = poll(fds, 2, static_cast<int>(wait.count()));
  // The wake-up wins even when `fd` is ready too, and *readable is then left as it was.
  if (ready > 0 && fds[0].revents) return false;
  *readable = ready > 0 && fds[1].revents;
  return true;
}

void ScriptedPeer::Serve() {
  using Clock = std::chrono::steady_clock;
  for (;;) {
    bool readable = false;
    if (!WaitReadable(listener_.get(), std::chrono::milliseconds(-1), &readable)) return;
    UniqueFd client(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client) continue;
    const auto end = Clock::now() + script_.limit;
    std::string request;
    bool hung_up = false;
    while (request.find(script_.request_end) == std::string::npos && !hung_up && Clock::now() < end) {
      // Waiting in steps of 100 ms lets the loop look at the limit again while a silent client
      // sends nothing.
      if (!WaitReadable(client.get(), std::chrono::milliseconds(100), &readable)) return;
      if (!readable) continue;
      char buffer[4096];
      ssize_t n = recv(client.get(), buffer, sizeof buffer, 0);
      if (n <= 0) hung_up = true;
      else request.append(buffer, static_cast<size_t>(n));
    }
    std::string next = script_.reply;
    while (!hung_up && Clock::now() < end) {
      if (!next.empty() && send(client.get(), next.data(), next.size(), MSG_NOSIGNAL) < 0) break;
      // From the second round on `repeat` goes out; when it is empty the send is skipped.
      next = script_.repeat;
      // What the client sends meanwhile is read and dropped; its end is
      // the end of the connection.
      if (!WaitReadable(client.get(), script_.interval, &readable)) return;
      if (readable) {
        char buffer[4096];
        hung_up = recv(client.get(), buffer, sizeof buffer, 0) <= 0;
      }
    }
  }
}

}  // namespace orvex::test
