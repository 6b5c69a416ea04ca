#include "backend/lpr/queue_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "backend/lpr/lpr_state.h"
#include "util/system.h"

namespace orvex {
namespace {

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

std::string NodeName() { return LocalHostName(); }

TEST(IsLocalHostTest, NamesOfThisMachine) {
  std::string node = NodeName();
  std::string short_node = node.substr(0, node.find('.'));
  for (const std::string& host : {std::string("localhost"), std::string("LocalHost"), std::string("127.0.0.1"),
                                  node, Upper(node), short_node}) {
    EXPECT_TRUE(IsLocalHost(host.c_str())) << host;
  }
  for (const std::string& host : {std::string("127.0.0.2"), std::string(""), std::string("localhost."),
                                  node + "x", "x" + node}) {
    EXPECT_FALSE(IsLocalHost(host.c_str())) << host;
  }
}

// Queues as a printcap would give them: "lp|lp0", "Laser@localhost",
// "remote@elsewhere.example", "dup" and then "other|DUP".
class QueueMatchTest : public ::testing::Test {
 protected:
  // Each selection is a fresh backend, whose state the queues go into.
  SpoolerBackEnd* Select(int id) {
    backend_ = SpoolerBackEnd::Select(id, SystemPaths());
    lp_ = Add({"lp", "lp0"});
    laser_ = Add({"Laser@localhost"});
    remote_ = Add({"remote@elsewhere.example"});
    dup_ = Add({"dup"});
    other_ = Add({"other", "DUP"});
    return backend_.get();
  }

  LprQueue* Add(std::vector<std::string> names) {
    LprState& state = static_cast<LprState&>(backend_->state());
    LprQueue* queue = AddPrintcapName(state, nullptr, names[0], &file_);
    for (size_t i = 1; i < names.size(); ++i) AddPrintcapName(state, queue, names[i], &file_);
    return queue;
  }

  std::unique_ptr<SpoolerBackEnd> backend_;
  PrintcapFile file_;
  LprQueue* lp_;
  LprQueue* laser_;
  LprQueue* remote_;
  LprQueue* dup_;
  LprQueue* other_;
};

struct FindCase {
  std::string name;
  const char* lprng;  // primary name found under LPRng, or null
  const char* bsd;    // the same under BSD LPR
};

TEST_F(QueueMatchTest, FindQueueUnderEachSpooler) {
  const std::string node = NodeName();
  const std::vector<FindCase> cases = {
      {"lp", "lp", "lp"},
      {"LP", "lp", "lp"},
      {"Lp0", "lp", "lp"},
      {"lp@localhost", "lp", nullptr},
      {"lp@127.0.0.1", "lp", nullptr},
      {"lp@" + node, "lp", nullptr},
      {"lp@" + Upper(node), "lp", nullptr},
      {"lp@elsewhere.example", nullptr, nullptr},
      {"lp@", nullptr, nullptr},
      {"lp1", nullptr, nullptr},
      // A queue written with this host answers to its bare name and to the
      // name with any of this host's names.
      {"laser", "Laser@localhost", nullptr},
      {"LASER@localhost", "Laser@localhost", "Laser@localhost"},
      {"laser@" + node, "Laser@localhost", nullptr},
      // Only the whole queue part counts, not a name that begins with it.
      {"laserjet", nullptr, nullptr},
      {"laser2@localhost", nullptr, nullptr},
      // Another host's queue answers to its full name only.
      {"remote@elsewhere.example", "remote@elsewhere.example", "remote@elsewhere.example"},
      {"remote", nullptr, nullptr},
      // Several queues answer: the one read last wins.
      {"dup", "other", "other"},
      {"", nullptr, nullptr},
  };
  for (int id : {kLprngBackEnd, kBsdBackEnd}) {
    SpoolerBackEnd* backend = Select(id);
    ASSERT_NE(backend, nullptr);
    for (const FindCase& c : cases) {
      const char* expected = id == kLprngBackEnd ? c.lprng : c.bsd;
      QueueRecord* found = backend->FindQueue(c.name.c_str());
      EXPECT_STREQ(found ? backend->GetQueueName(found) : nullptr, expected)
          << backend->descriptor().name << " finding \"" << c.name << "\"";
    }
  }
}

TEST_F(QueueMatchTest, CompareAnswersZeroOrOne) {
  SpoolerBackEnd* backend = Select(kLprngBackEnd);
  EXPECT_EQ(backend->CompareQueueName(lp_, "LP0"), 0);
  EXPECT_EQ(backend->CompareQueueName(lp_, "lp0@localhost"), 0);
  EXPECT_EQ(backend->CompareQueueName(lp_, "laser"), 1);
  EXPECT_EQ(backend->CompareQueueName(dup_, "DUP"), 0);
  EXPECT_EQ(backend->CompareQueueName(laser_, "laser@localhost"), 0);
  EXPECT_EQ(backend->CompareQueueName(remote_, "remote"), 1);
}

TEST_F(QueueMatchTest, GetQueueNameIsThePrimaryName) {
  SpoolerBackEnd* backend = Select(kBsdBackEnd);
  EXPECT_STREQ(backend->GetQueueName(nullptr), "");
  EXPECT_STREQ(backend->GetQueueName(backend->FindQueue("lp0")), "lp");
  LprQueue nameless;
  EXPECT_STREQ(backend->GetQueueName(&nameless), "");
}

TEST_F(QueueMatchTest, FindQueueWithoutQueuesFindsNothing) {
  auto backend = SpoolerBackEnd::Select(kLprngBackEnd, SystemPaths());
  EXPECT_EQ(backend->FindQueue("lp"), nullptr);
}

}  // namespace
}  // namespace orvex
