/*
 * Collects ended children in a signal handler and writes their pids to a process-wide ring that
 * Reaped searches. Constructing a second object clears the record of the first.
 */
#include "tests/support/child_reaper.h"

#include <sys/wait.h>

#include <atomic>
#include <cerrno>

#include "util/subprocess.h"

namespace orvex::test {
namespace {

constexpr int kKept = 64;
std::atomic<pid_t> g_reaped[kKept];
std::atomic<unsigned> g_next{0};

void ReapAndNote(int) {
  int saved_errno = errno;
  for (;;) {
    int status = 0;
    pid_t child = waitpid(-1, &status, WNOHANG);
    if (child < 0 && errno == EINTR) continue;
    if (child <= 0) break;
    NoteChildExit(child, status);
    // The ring keeps the last 64 pids: with g_next at 64 the slot is 0 again, and the oldest entry
    // is overwritten.
    g_reaped[g_next.fetch_add(1) % kKept].store(child);
  }
  // The interrupted code may be about to read errno, which waitpid changes.
  errno = saved_errno;
}

}  // namespace

ChildReaper::ChildReaper() {
  for (std::atomic<pid_t>& reaped : g_reaped) reaped.store(0);
  struct sigaction action {};
  action.sa_handler = ReapAndNote;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGCHLD, &action, &previous_);
}

ChildReaper::~ChildReaper() { sigaction(SIGCHLD, &previous_, nullptr); }

bool ChildReaper::Reaped(pid_t child) {
  for (const std::atomic<pid_t>& reaped : g_reaped) {
    if (reaped.load() == child) return true;
  }
  return false;
}

}  // namespace orvex::test
