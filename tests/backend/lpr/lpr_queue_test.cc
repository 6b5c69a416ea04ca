#include "backend/lpr/lpr_queue.h"

#include <gtest/gtest.h>

#include <ostream>

namespace orvex {
namespace {

struct StatusCase {
  const char* status;
  int before;
  int after;
};

std::ostream& operator<<(std::ostream& out, const StatusCase& c) {
  return out << '"' << c.status << "\" from " << c.before;
}

class StateFromStatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StateFromStatusTest, SetsTheStateFromTheWords) {
  LprQueue queue;
  queue.state = GetParam().before;
  queue.statusText = GetParam().status;
  StateFromStatus(&queue);
  EXPECT_EQ(queue.state, GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Words, StateFromStatusTest,
    ::testing::Values(StatusCase{"Idle", kQueueIdle, kQueueIdle},
                      StatusCase{"lp is ready and printing", kQueueIdle, kQueuePrinting},
                      StatusCase{"Printing job 12", kQueueIdle, kQueuePrinting},
                      // Lower case, without "and" before it, is no status word.
                      StatusCase{"printing job 12", kQueueIdle, kQueueIdle},
                      StatusCase{"queue stopped", kQueueIdle, kQueueStopped},
                      StatusCase{"printing disabled", kQueueIdle, kQueueDisabled},
                      StatusCase{"lp queue is turned off", kQueuePrinting, kQueueDisabled},
                      // The first word in the search order wins.
                      StatusCase{"Printing disabled", kQueueIdle, kQueuePrinting},
                      StatusCase{"stopped and printing", kQueueIdle, kQueuePrinting},
                      StatusCase{"stopped, disabled", kQueueIdle, kQueueStopped},
                      // Without a word the queue is idle again, unless disabled.
                      StatusCase{"no entries", kQueuePrinting, kQueueIdle},
                      StatusCase{"no entries", kQueueStopped, kQueueIdle},
                      StatusCase{"no entries", kQueueDisabled, kQueueDisabled},
                      StatusCase{"", kQueueDisabled, kQueueDisabled}));

TEST(StateFromStatusTest, NullQueueIsLeftAlone) { StateFromStatus(nullptr); }

}  // namespace
}  // namespace orvex
