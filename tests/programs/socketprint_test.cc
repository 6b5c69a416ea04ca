// socketprint against listeners of the test's own on 127.0.0.1, each
// behaving as one kind of raw-socket printer.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "tests/programs/io_run.h"
#include "tests/support/loopback.h"

namespace orvex::test {
namespace {

using namespace std::chrono_literals;

// The two 64K limits are checked after a read of up to 1 MiB, so the printer may take in more than
// 65536 bytes before it stops or hangs up.
enum class Behaviour {
  kReadAllThenClose,
  kReadAllKeepOpen,    // never closes: the job is done once every byte is read
  kTalkBackWhileReading,  // sends status bytes all the time
  kStopReadingAfter64K,  // then keeps the connection open
  kCloseAfter64K,        // hangs up in the middle of the job
};

// One connection's worth of printer: what it received, and its SHA-256.
class Printer {
 public:
  // The listener exists before the thread starts, so port() is right at once and a program that
  // connects early waits in the backlog. With `keep` false only the count and the digest are held,
  // which spares memory for large jobs.
  explicit Printer(Behaviour behaviour, bool keep = true) : behaviour_(behaviour), keep_(keep) {
    test::LoopbackListener listener = test::ListenOnLoopback(1);
    listener_ = listener.fd;
    port_ = listener.port;
    thread_ = std::thread([this] { Serve(); });
  }
  ~Printer() {
    stop_ = true;
    // Ends an accept() still waiting for a connection, which would otherwise hold up the join. The
    // descriptor is closed only after the thread has stopped using it.
    shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }

  std::string device() const { return "127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  // Waits for the connection to end.
  const std::string& Received() {
    Join();
    return received_;
  }
  const std::string& Digest() {
    Join();
    return digest_;
  }
  uint64_t size() {
    Join();
    return size_;
  }

 private:
  // Ends an idle wait in Serve and makes its results readable: received_, digest_ and size_ have
  // no lock and belong to the thread until the join. Call the getters after the program has run,
  // since setting stop_ earlier cuts the idling short.
  void Join() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  void Serve() {
    int connection = accept(listener_, nullptr, nullptr);
    if (connection < 0) return;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hash(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr);
    std::vector<char> buffer(1 << 20);
    for (;;) {
      // These bytes need no reader: MSG_DONTWAIT drops them once the socket's buffer is full
      // instead of blocking this loop, and MSG_NOSIGNAL keeps a closed peer from killing the test
      // with SIGPIPE.
      if (behaviour_ == Behaviour::kTalkBackWhileReading) (void)!send(connection, "@PJL INFO STATUS\r\n", 18, MSG_DONTWAIT | MSG_NOSIGNAL);
      ssize_t n = read(connection, buffer.data(), buffer.size());
      if (n <= 0) break;
      size_ += static_cast<uint64_t>(n);
      EVP_DigestUpdate(hash.get(), buffer.data(), static_cast<size_t>(n));
      if (keep_) received_.append(buffer.data(), static_cast<size_t>(n));
      if (behaviour_ == Behaviour::kCloseAfter64K && size_ >= 65536) break;
      // Once stop_ is set the loop goes back to reading, so what the connection still holds is
      // drained until end of file or an error.
      if (behaviour_ == Behaviour::kStopReadingAfter64K && size_ >= 65536) {
        while (!stop_) std::this_thread::sleep_for(10ms);
      }
    }
    // Reached once reading has ended; the connection stays open until a getter or the destructor
    // sets stop_.
    if (behaviour_ == Behaviour::kReadAllKeepOpen) {
      while (!stop_) std::this_thread::sleep_for(10ms);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(hash.get(), digest, &length);
    // Kept as 32 raw bytes, not hex; stays empty when no connection came.
    digest_.assign(reinterpret_cast<char*>(digest), length);
    close(connection);
  }

  Behaviour behaviour_;
  bool keep_;
  int listener_;
  int port_;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
  std::string received_;
  std::string digest_;
  uint64_t size_ = 0;
};

std::string RandomBytes(size_t size) {
  // The fixed seed gives the same bytes for the same size, so a failure can be repeated.
  std::mt19937 generator(42);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

IoRun RunSocketprint(const std::map<std::string, std::string>& env, const std::string& input) {
  return RunIoProgram({.program = BuiltProgram("socketprint"), .env = env, .input = input});
}

TEST(Socketprint, DeliversTheJobByteForByte) {
  // 4 << 20 is 4194304, the count looked for in the program's report below.
  const std::string job = RandomBytes(4 << 20);
  for (const char* form : {"127.0.0.1:%d", "socket://127.0.0.1:%d/", "localhost:%d"}) {
    Printer printer(Behaviour::kReadAllThenClose);
    char device[64];
    std::snprintf(device, sizeof device, form, printer.port());
    IoRun run = RunSocketprint({{"ORVEX_DEVICE", device}}, job);
    EXPECT_EQ(run.status, 0) << device << ": " << run.err;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both 4 MiB strings, as EXPECT_EQ
    // would.
    EXPECT_TRUE(printer.Received() == job) << device << ": " << printer.Received().size() << " bytes";
    EXPECT_NE(run.err.find("delivered 4194304 bytes to "), std::string::npos) << run.err;
  }
}

TEST(Socketprint, EmptyJobConnectsAndSendsNothing) {
  Printer printer(Behaviour::kReadAllThenClose);
  EXPECT_EQ(RunSocketprint({{"ORVEX_DEVICE", printer.device()}}, "").status, 0);
  EXPECT_EQ(printer.Received(), "");
}

TEST(Socketprint, PrintersThatTalkBackOrKeepTheLineOpenStillGetTheJob) {
  const std::string job = RandomBytes(8 << 20);
  for (Behaviour behaviour : {Behaviour::kTalkBackWhileReading, Behaviour::kReadAllKeepOpen}) {
    Printer printer(behaviour);
    // The printer that keeps the line open lets go only when Received() is called after this
    // returns, so status 0 shows that the program does not depend on the printer's close.
    IoRun run = RunSocketprint({{"ORVEX_DEVICE", printer.device()}, {"ORVEX_TIMEOUT", "1"}}, job);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(printer.Received() == job) << printer.Received().size() << " bytes";
  }
}

// A job whose data does not all reach the printer is never delivered.
TEST(Socketprint, JobCutShortIsAFailureToTryAgain) {
  struct Case {
    const char* name;
    Behaviour behaviour;
    // Far above the 64 KiB at which the printer acts, so that much of the job is still unsent when
    // it stops or hangs up.
    size_t size;
    const char* message;
  } cases[] = {
      {"stops reading", Behaviour::kStopReadingAfter64K, 64 << 20, "took no data for 1 s"},
      {"closes early", Behaviour::kCloseAfter64K, 32 << 20, "after"},
  };
  for (const Case& c : cases) {
    Printer printer(c.behaviour, false);
    IoRun run = RunSocketprint({{"ORVEX_DEVICE", printer.device()}, {"ORVEX_TIMEOUT", "1"}}, RandomBytes(c.size));
    EXPECT_EQ(run.status, 1) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
    EXPECT_EQ(run.err.find("delivered"), std::string::npos) << c.name;
    EXPECT_LT(run.took, 10s) << c.name << ": every wait is bounded";
  }
}

TEST(Socketprint, FailuresSayWhyAndWhetherToTryAgain) {
  struct Case {
    const char* device;  // null: unset
    std::map<std::string, std::string> env;
    // 2 for settings the program cannot use, 3 for a destination it tried until ORVEX_GIVE_UP ran
    // out.
    int status;
    const char* message;
  } cases[] = {
      {nullptr, {}, 2, "no usable destination"},
      {"", {}, 2, "no usable destination"},
      {"127.0.0.1:", {}, 2, "no usable destination"},
      {"[::1", {}, 2, "no usable destination"},
      {"127.0.0.1:9100", {{"ORVEX_TIMEOUT", "soon"}}, 2, "ORVEX_TIMEOUT=soon"},
      {"127.0.0.1:9100", {{"ORVEX_GIVE_UP", "0"}}, 2, "ORVEX_GIVE_UP=0"},
      {"127.0.0.1:1", {{"ORVEX_GIVE_UP", "1"}}, 3,
       "socketprint: gave up after 1 s and 2 tries: cannot connect to 127.0.0.1:1: Connection refused"},
      {"no-such-host.invalid:9100", {{"ORVEX_GIVE_UP", "1"}}, 3,
       "socketprint: gave up after 1 s and 2 tries: no-such-host.invalid:9100: "},
  };
  // With ORVEX_GIVE_UP at 1, the expected course is one try, a pause of 1 s and a second try. Port
  // 1 counts on having no listener, and names under .invalid are reserved never to resolve.
  for (const Case& c : cases) {
    std::map<std::string, std::string> env = c.env;
    if (c.device) env["ORVEX_DEVICE"] = c.device;
    IoRun run = RunSocketprint(env, "%!PS\n");
    EXPECT_EQ(run.status, c.status) << (c.device ? c.device : "(unset)") << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

// The name server, or the printer's entry in it, may come back as the
// printer may.
TEST(Socketprint, NameThatDoesNotResolveIsWaitedForLikeAnAbsentPrinter) {
  IoRun run = RunSocketprint({{"ORVEX_DEVICE", "no-such-host.invalid"}, {"ORVEX_GIVE_UP", "2"}}, "x");
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.err.find("trying again in 1 s (try 1)"), std::string::npos) << run.err;
}

// A job of 1 GiB, made as it goes and never held whole in memory, arrives
// with the same SHA-256.
TEST(Socketprint, GigabyteJobArrivesIntact) {
  // 1048576 bytes times 1024 blocks make 1073741824 bytes.
  constexpr size_t kBlock = 1 << 20;
  constexpr size_t kBlocks = 1024;
  Printer printer(Behaviour::kReadAllThenClose, false);
  int job[2];
  // Close-on-exec keeps the write end out of the program; a copy there would hold the pipe open
  // and the end of input would never come.
  ASSERT_EQ(pipe2(job, O_CLOEXEC), 0);
  std::string sent_digest;
  // A pipe holds far less than the job, so the writing has to go on while the program runs and
  // drains it.
  std::thread writer([&] {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hash(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr);
    std::string block = RandomBytes(kBlock);
    for (size_t i = 0; i < kBlocks; ++i) {
      // Each block differs, so a lost or repeated block changes the digest.
      std::memcpy(block.data(), &i, sizeof i);
      EVP_DigestUpdate(hash.get(), block.data(), block.size());
      for (size_t done = 0; done < block.size();) {
        ssize_t n = write(job[1], block.data() + done, block.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
    }
    close(job[1]);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(hash.get(), digest, &length);
    sent_digest.assign(reinterpret_cast<char*>(digest), length);
  });
  IoRun run = RunIoProgram({.program = BuiltProgram("socketprint"),
                            .env = {{"ORVEX_DEVICE", printer.device()}},
                            .input_fd = job[0]});
  close(job[0]);
  // The thread fills sent_digest last, so it may be read only after this join.
  writer.join();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(printer.size(), kBlock * kBlocks);
  EXPECT_TRUE(printer.Digest() == sent_digest) << "the printer's bytes differ from the job's";
}

}  // namespace
}  // namespace orvex::test
