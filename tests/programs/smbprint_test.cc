// smbprint: its destinations, what smbclient's messages mean, and jobs
// printed on a real Samba server on loopback, with the password kept out
// of every process's arguments and environment.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "programs/smbprint/smb_destination.h"
#include "programs/smbprint/smbclient_output.h"
#include "tests/backend/cups/cupsd_harness.h"
#include "tests/programs/io_run.h"
#include "tests/programs/smb_server.h"
#include "tests/support/temp_dir.h"

namespace orvex {
namespace {

using test::IoRun;

// An empty workgroup in the table means accepted without one, while null means the whole
// destination is refused. A missing port becomes 445: "//printsrv/laser" gives the server
// "printsrv:445".
TEST(SmbDestination, ParsesShareWorkgroupAndPort) {
  struct Case {
    const char* device;
    const char* workgroup;  // null: refused
    const char* server;
    const char* share;
  } cases[] = {
      {"//printsrv/laser", "", "printsrv:445", "laser"},
      {"smb://printsrv:1445/laser", "", "printsrv:1445", "laser"},
      {"//OFFICE;printsrv/laser", "OFFICE", "printsrv:445", "laser"},
      {"//[::1]:445/laser", "", "[::1]:445", "laser"},
      {"printsrv/laser", nullptr, nullptr, nullptr},
      {"//printsrv", nullptr, nullptr, nullptr},
      {"//printsrv/", nullptr, nullptr, nullptr},
      {"//printsrv/a/b", nullptr, nullptr, nullptr},
      {"//printsrv/la\"ser", nullptr, nullptr, nullptr},
      {"//printsrv/laser;rm", nullptr, nullptr, nullptr},
      {"//printsrv:0/laser", nullptr, nullptr, nullptr},
      {"//;printsrv/laser", nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    std::optional<smb::SmbDestination> destination = smb::ParseSmbDestination(c.device);
    // Refused rows hold null in the other columns too, so they must not reach the comparisons
    // below.
    if (!c.workgroup) {
      EXPECT_FALSE(destination) << c.device;
      continue;
    }
    // This has to be an ASSERT, since the next lines dereference the optional.
    ASSERT_TRUE(destination) << c.device;
    EXPECT_EQ(destination->workgroup, c.workgroup);
    EXPECT_EQ(destination->server.ToString(), c.server);
    EXPECT_EQ(destination->share, c.share);
  }
}

// Each unwanted character becomes one underscore and spaces stay, so the length is kept: in the
// second case the quote and semicolon after "a" turn into "__". An empty name has nothing to keep
// and becomes "stdin".
TEST(SmbDestination, JobNamesCannotBreakOutOfSmbclientsCommand) {
  EXPECT_EQ(smb::RemoteFileName("report.ps"), "report.ps");
  EXPECT_EQ(smb::RemoteFileName("a\"; rm -rf /; \""), "a__ rm -rf __ _");
  EXPECT_EQ(smb::RemoteFileName("C:\\x/y*?<>|\n"), "C__x_y______");
  EXPECT_EQ(smb::RemoteFileName(""), "stdin");
}

// The message is the line that holds an NT_STATUS name, or else the last line that is not blank:
// "putting file", "connection lost" and an empty line give "connection lost". Names must match
// whole: NT_STATUS_ACCESS_DENIED_SOMETHING_NEW begins like a known permanent failure, yet as an
// unknown name it is worth another try.
TEST(SmbclientOutput, NtStatusTellsForGoodFromForNow) {
  struct Case {
    const char* output;
    io::Outcome outcome;
    const char* message;
  } cases[] = {
      {"session setup failed: NT_STATUS_LOGON_FAILURE\n", io::Outcome::kNever,
       "//s/p: session setup failed: NT_STATUS_LOGON_FAILURE"},
      {"Domain=[X]\ntree connect failed: NT_STATUS_BAD_NETWORK_NAME\n", io::Outcome::kNever,
       "//s/p: tree connect failed: NT_STATUS_BAD_NETWORK_NAME"},
      {"do_connect: Connection to s failed (Error NT_STATUS_CONNECTION_REFUSED)\n", io::Outcome::kTryLater,
       "//s/p: do_connect: Connection to s failed (Error NT_STATUS_CONNECTION_REFUSED)"},
      {"NT_STATUS_ACCESS_DENIED_SOMETHING_NEW\n", io::Outcome::kTryLater, "//s/p: NT_STATUS_ACCESS_DENIED_SOMETHING_NEW"},
      {"putting file\nconnection lost\n\n", io::Outcome::kTryLater, "//s/p: connection lost"},
      {"", io::Outcome::kTryLater, "//s/p: smbclient failed without saying why"},
  };
  for (const Case& c : cases) {
    Status failure = smb::SmbclientFailure(c.output, "//s/p");
    EXPECT_EQ(io::OutcomeOf(failure.code()), c.outcome) << c.output;
    EXPECT_EQ(failure.message(), c.message);
  }
}

// Starts a new Samba server for each test and runs the built smbprint against it. Where smbd
// cannot run, the skip in SetUp() also keeps the test body from running.
class SmbprintTest : public ::testing::Test {
 protected:
  static constexpr const char* kUser = "orvexsmb";
  static constexpr const char* kPassword = "Smb-pass-9";

  void SetUp() override {
    if (std::string why = test::SmbServer::SkipReason(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(server_.Start(kUser, kPassword)) << server_.error();
    // Mode 0600 matters: smbprint refuses a credentials file that others can read, as the 0644
    // case below shows.
    good_ = dir_.Write("auth", std::string("username = ") + kUser + "\npassword = " + kPassword + "\n", 0600);
  }

  std::string Device(const std::string& share = "print") const {
    return "//127.0.0.1:" + std::to_string(server_.port()) + "/" + share;
  }

  IoRun Send(std::map<std::string, std::string> env, const std::string& job, int input_fd = -1) {
    // insert() leaves keys that are already there alone, so a test can pass its own value for one
    // of these.
    env.insert({{"ORVEX_JOB_USER", "alice"}, {"ORVEX_JOB_HOST", "client"}, {"ORVEX_JOB_NAME", "report.ps"}});
    return test::RunIoProgram({.program = test::BuiltProgram("smbprint"),
                               .env = env,
                               .input = job,
                               .input_fd = input_fd});
  }

  test::TempDir dir_;
  test::SmbServer server_;
  // Path of a credentials file with the right user and password.
  std::string good_;
};

// cmdline and environ hold NUL bytes between their entries; std::string::find() searches past
// them.
std::string Proc(pid_t pid, const char* what) { return test::ReadFile("/proc/" + std::to_string(pid) + "/" + what); }

// The smbclient processes running now.
std::vector<pid_t> Smbclients() {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  while (dirent* entry = readdir(proc)) {
    // atoi() gives 0 for names that are not numbers, which drops the entries that are not
    // processes. The kernel ends comm with a newline, so the comparison includes one.
    pid_t pid = std::atoi(entry->d_name);
    if (pid > 0 && Proc(pid, "comm") == "smbclient\n") found.push_back(pid);
  }
  closedir(proc);
  return found;
}

TEST_F(SmbprintTest, JobIsPrintedWithThePasswordSeenByNoOtherProcess) {
  std::string job = "\x1b%-12345X@PJL ENTER LANGUAGE = POSTSCRIPT\n%!PS\n";
  // Adds 2 MiB of binary data, NUL bytes included. The pattern repeats every 251 bytes, which does
  // not line up with blocks of a power of two, so a lost or swapped block changes the content.
  for (int i = 0; i < (2 << 20); ++i) job += static_cast<char>(i % 251);
  // The job comes slowly through a pipe, so smbclient can be looked at
  // while it runs.
  int fds[2];
  // Close-on-exec keeps the child programs from inheriting the write end. A copy left open there
  // would keep the end of the input from arriving.
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  std::string seen_arguments, seen_environment;
  // The writer needs its own thread because Send() waits for smbprint to finish, and the job is
  // far larger than a pipe holds.
  std::thread writer([&] {
    (void)!write(fds[1], job.data(), 65536);
    std::vector<pid_t> running;
    // The condition also stores the list it found, which the loop below uses. The rest of the job
    // is still unsent at this point, so smbclient cannot have finished it.
    test::Eventually([&] { return !(running = Smbclients()).empty(); }, std::chrono::seconds(10));
    for (pid_t pid : running) {
      seen_arguments += Proc(pid, "cmdline");
      seen_environment += Proc(pid, "environ");
    }
    // A write to a pipe may take less than it was offered, so the loop goes on from the count
    // returned.
    for (size_t done = 65536; done < job.size();) {
      ssize_t n = write(fds[1], job.data() + done, job.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // Closing the write end is what tells smbprint that the job is complete; without it Send()
    // would not return.
    close(fds[1]);
  });
  IoRun run = Send({{"ORVEX_DEVICE", Device()}, {"ORVEX_CREDENTIALS", good_}}, "", fds[0]);
  // The join comes before the checks for two reasons: the thread fills the strings read below, and
  // a failed ASSERT returns from the test, where destroying a thread not yet joined would end the
  // whole process.
  writer.join();
  close(fds[0]);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("delivered " + std::to_string(job.size()) + " bytes to //127.0.0.1/print as \"report.ps\""),
            std::string::npos)
      << run.err;
  // Comparing inside EXPECT_TRUE keeps a mismatch from dumping two jobs of 2 MiB into the test
  // log.
  EXPECT_TRUE(server_.PrintedJob() == job) << "the share printed something else";

  // The searches below would pass on empty strings, so first make sure that something was
  // captured.
  ASSERT_NE(seen_arguments, "") << "smbclient was not seen running";
  // smbclient is pointed at an open descriptor, so its arguments need neither the password nor the
  // path of the credentials file.
  EXPECT_NE(seen_arguments.find("/dev/fd/3"), std::string::npos);
  for (const std::string& seen : {seen_arguments, seen_environment, run.err}) {
    EXPECT_EQ(seen.find(kPassword), std::string::npos);
    EXPECT_EQ(seen.find(good_), std::string::npos) << "not even the file's name";
  }
}

// Status 2 goes with failures that stay until someone changes the settings, such as a wrong
// password or an unknown share. Status 3 goes with the server that is down, which may be back
// later.
TEST_F(SmbprintTest, FailuresSayWhyAndWhetherToTryAgain) {
  struct Case {
    const char* name;
    std::string device;
    std::string credentials;  // file content; empty: none
    mode_t mode;
    int status;
    const char* message;
  } cases[] = {
      {"wrong password", Device(), std::string("username = ") + kUser + "\npassword = nope\n", 0600, 2,
       "NT_STATUS_LOGON_FAILURE"},
      {"guest", Device(), "", 0600, 2, "NT_STATUS_ACCESS_DENIED"},
      {"unknown share", Device("nosuch"), std::string("username = ") + kUser + "\npassword = " + kPassword + "\n", 0600, 2,
       "NT_STATUS_BAD_NETWORK_NAME"},
      {"file others can read", Device(), std::string("username = ") + kUser + "\npassword = " + kPassword + "\n", 0644,
       2, "readable by no one else"},
      {"server down", "//127.0.0.1:" + std::to_string(orvex::testing::FreeLoopbackPort()) + "/print", "", 0600, 3,
       "Connection refused"},
      {"no share", "//127.0.0.1", "", 0600, 2, "//[workgroup;]server[:port]/share"},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> env = {{"ORVEX_DEVICE", c.device}, {"ORVEX_GIVE_UP", "1"}};
    // Rows without credentials leave the variable unset, which is how the guest case comes about.
    if (!c.credentials.empty()) env["ORVEX_CREDENTIALS"] = dir_.Write("case", c.credentials, c.mode);
    IoRun run = Send(env, "%!PS\nshowpage\n");
    // EXPECT rather than ASSERT lets the remaining rows run after one fails; the row's name in the
    // output tells which it was.
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
    // Error messages must not give the password away either, including in rows where the file
    // holds the right one.
    EXPECT_EQ(run.err.find(kPassword), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace orvex
