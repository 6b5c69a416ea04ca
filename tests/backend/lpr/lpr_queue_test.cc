#include "backend/lpr/lpr_queue.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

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

// Where lpd keeps the queue's status: `st` relative to `sd`, as lpd opens
// it from the spool directory it works in; the first value of a field
// counts, as lpd reads an entry.
TEST(LprStatusFile, IsTheStatusCapabilityInTheSpoolDirectory) {
  char here[PATH_MAX];
  ASSERT_TRUE(getcwd(here, sizeof here));
  struct Field {
    const char* key;
    const char* value;  // null: a field without value
  };
  struct Case {
    std::vector<Field> fields;
    std::string file;
  } cases[] = {
      {{{"sd", "/var/spool/lpd/laser"}}, "/var/spool/lpd/laser/status"},
      {{{"sd", "/var/spool/lpd/laser"}, {"st", "laser.status"}}, "/var/spool/lpd/laser/laser.status"},
      {{{"st", "/var/run/laser.st"}, {"sd", "/var/spool/lpd/laser"}}, "/var/run/laser.st"},
      {{{"sd", "/spool/a"}, {"sd", "/spool/b"}, {"st", nullptr}, {"st", "s"}}, "/spool/a/s"},
      {{{"lp", "/dev/null"}}, std::string(here) + "/status"},
  };
  for (const Case& c : cases) {
    LprQueue queue;
    for (const Field& field : c.fields) {
      queue.AddField(field.key, field.value ? std::optional<std::string>(field.value) : std::nullopt, false);
    }
    EXPECT_EQ(LprStatusFile(&queue), c.file);
  }
  EXPECT_EQ(LprStatusFile(nullptr), std::nullopt);
  QueueRecord other;
  EXPECT_EQ(LprStatusFile(&other), std::nullopt) << "a record of another spooler has no printcap";
}

}  // namespace
}  // namespace orvex
