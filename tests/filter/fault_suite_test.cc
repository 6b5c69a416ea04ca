// The fault suite: opp-filter end to end while something around it fails.
//
// Every case runs the real parts: the stage pstops, the system's sed, the
// I/O program socketprint, a receiver on loopback, the filter's reports
// taken from its own /dev/log. Where a case needs a program to fail in a way
// it never would by itself (missing, killed, ending early with status 0), a
// small shell script stands in for it, and the case's script says how; a
// script that must still do the program's work runs the real one (@REAL@).
//
// Each case states the exit status, a piece of the message (on standard
// error or in the system log), whether the receiver got exactly the job
// (sha256 against a run without the fault), and that the configuration file
// is left intact, without a temporary file beside it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/backend/cups/cupsd_harness.h"
#include "tests/support/eventually.h"
#include "tests/support/filter_harness.h"
#include "tests/support/loopback.h"
#include "tests/support/lpd_server.h"

namespace orvex::test {
namespace {

namespace fs = std::filesystem;
using testing::CupsdHarness;
using testing::EnsureLocalAccount;
using testing::FreeLoopbackPort;
using testing::RemoveLocalAccount;
using std::chrono::steady_clock;

std::string Sha256(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  char pair[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

// A DSC document of `pages` pages of about 2 KiB each.
std::string Job(int pages) {
  std::string job = "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(pages) + "\n%%EndComments\n";
  const std::string filler = "(" + std::string(2000, 'x') + ") pop\n";
  for (int page = 1; page <= pages; ++page) {
    const std::string number = std::to_string(page);
    job += "%%Page: " + number + " " + number + "\n/Helvetica findfont 12 scalefont setfont\n" +
           "72 720 moveto (page " + number + ") show\n" + filler + "showpage\n";
  }
  return job + "%%EOF\n";
}

// Large enough that no pipe or socket buffer holds the job whole.
const std::string& LargeJob() {
  static const std::string job = Job(2000);
  return job;
}
// Small enough that the filter's whole output fits in a pipe's buffer.
const std::string& SmallJob() {
  static const std::string job = Job(2);
  return job;
}

// The processes started from the package root `dir` (its stage and I/O
// programs), found by their argument 0.
std::vector<pid_t> ProgramsUnder(const std::string& dir) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string command = ReadFile(entry.path() / "cmdline");
    if (command.rfind(dir + "/", 0) == 0) found.push_back(std::stoi(name));
  }
  return found;
}

// A printer on loopback that takes the connection and never reads from it.
class DeafPrinter {
 public:
  DeafPrinter() {
    // A small receive buffer fills at once.
    test::LoopbackListener listener = test::ListenOnLoopback(4, 4096);
    fd_ = listener.fd;
    port_ = listener.port;
  }
  ~DeafPrinter() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Where the job goes: standard output (a file, /dev/full, a pipe whose
// reader goes away), or through the I/O program to a printer on loopback:
// one that takes everything, one that never reads, a real BSD lpd.
enum class Output { kFile, kDevFull, kReaderGone, kPrinter, kDeafPrinter, kLpd };
enum class Storage { kPlain, kReadOnly, kFull };

struct Fault {
  const char* name;
  // The program a script replaces ("filters/pstops", "filters/socketprint",
  // "bin/sed", "lpq"), or null; an empty script removes it.
  const char* program = nullptr;
  const char* script = nullptr;
  Output output = Output::kFile;
  Storage storage = Storage::kPlain;
  bool small_job = false;
  bool banner = false;
  // The configuration names a printer the spooler lacks, so the filter
  // writes the configuration back at its end.
  bool stale_printer = false;
  int status = 0;
  const char* message = "";
  // The receiver (the printer, or standard output's file) got exactly the
  // job: sha256 equal to a run without the fault.
  bool delivered = false;
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

const Fault kFaults[] = {
    {.name = "reader of standard output gone mid-job",
     .output = Output::kReaderGone,
     .status = 1,
     .message = "CopyData / write: Broken pipe"},
    {.name = "standard output is /dev/full",
     .output = Output::kDevFull,
     .status = 1,
     .message = "No space left on device"},
    {.name = "stage missing",
     .program = "filters/pstops",
     .script = "",
     .status = 1,
     .message = "Error trying to call pstops"},
    // Part of the job went to the spooler, which printed it: status 2, so
    // that it is not printed again.
    {.name = "stage killed mid-job",
     .program = "filters/pstops",
     .script = "\"@REAL@\" \"$@\" | head -c 100000\nkill -KILL $$\n",
     .status = 2,
     .message = "Error trying to call pstops"},
    {.name = "stage exits 0 before reading all of its input",
     .program = "filters/pstops",
     .script = "head -c 1000\nexit 0\n",
     .status = 2,
     .message = "ended before the end of its input"},
    // The end of the input ends the banner's page, as for any document
    // without a trailer; a sed that ends well is taken at its word.
    {.name = "sed exits 0 in the middle of the banner's page",
     .program = "bin/sed",
     .script = "/bin/sed \"$@\" | head -c 700\nexit 0\n",
     .banner = true,
     .status = 0,
     .message = ""},
    {.name = "PPD vanishes between start-up and the job",
     .program = "filters/pstops",
     .script = "rm -f \"$ORVEX_TEST_PPD\"\nexec \"@REAL@\" \"$@\"\n",
     .status = 0,
     .message = "could not be loaded: the printer's settings are left out"},
    {.name = "stage killed mid-job, the job going to lpd",
     .program = "filters/pstops",
     .script = "\"@REAL@\" \"$@\" | head -c 100000\nkill -KILL $$\n",
     .output = Output::kLpd,
     .status = 1,
     .message = "Error trying to call pstops"},
    {.name = "I/O program missing",
     .program = "filters/socketprint",
     .script = "",
     .output = Output::kPrinter,
     .status = 1,
     .message = "I/O backend failed!"},
    {.name = "I/O program killed mid-job",
     .program = "filters/socketprint",
     .script = "head -c 100000 > /dev/null\nkill -KILL $$\n",
     .output = Output::kPrinter,
     .status = 1,
     .message = "I/O backend failed!"},
    {.name = "I/O program killed, its child still holding the job's pipe",
     .program = "filters/socketprint",
     .script = "exec 3<&0\nsleep 120 <&3 &\necho $! > \"$ORVEX_TEST_HOLDER\"\nhead -c 100000 > /dev/null\n"
               "kill -KILL $$\n",
     .output = Output::kPrinter,
     .status = 1,
     .message = "I/O backend failed!"},
    {.name = "I/O program exits 0 before reading all of the job",
     .program = "filters/socketprint",
     .script = "head -c 100 > /dev/null\nsleep 1\nexit 0\n",
     .output = Output::kPrinter,
     .small_job = true,
     .status = 1,
     .message = "The I/O program ended without reading"},
    {.name = "printer stops reading: the I/O program's bounded wait ends it",
     .output = Output::kDeafPrinter,
     .status = 1,
     .message = "the printer took no data for 2 s"},
    {.name = "lpq hangs",
     .program = "lpq",
     .script = "exec sleep 600\n",
     .status = 0,
     .message = "did not end within 30 seconds and was stopped",
     .delivered = true},
    {.name = "configuration on a read-only file system",
     .storage = Storage::kReadOnly,
     .stale_printer = true,
     .status = 0,
     .message = "",
     .delivered = true},
    {.name = "configuration on a full file system",
     .storage = Storage::kFull,
     .stale_printer = true,
     .status = 0,
     .message = "Unable to save global configuration file.",
     .delivered = true},
};

// Each case in a mount namespace of its own, where the configuration can
// sit on a small file system of the case's making.
class FaultSuiteTest : public ::testing::TestWithParam<Fault> {
 protected:
  void SetUp() override {
    if (!CanIsolatePrintcap()) GTEST_SKIP() << "needs root and unshare to hide the machine's /etc/printcap";
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      GTEST_SKIP() << "no private mount namespace";
    }
    root_.CaptureSystemLog();
    root_.SetTimeLimit(60);
    root_.InstallRealPstops();
    root_.InstallBanners();
    fs::copy_file(ORVEX_SOCKETPRINT, root_.Path("filters/socketprint"));
    fs::copy_file(ORVEX_LPDPRINT, root_.Path("filters/lpdprint"));
    fs::copy_file(ORVEX_SOURCE_DIR "/examples/orvex-laser.ppd", root_.Path("laser.ppd"));
    fs::create_directories(root_.Path("tmp"));
    id_ = "orvexfault" + std::to_string(getpid());
    options_file_ = "/tmp/opp-jobopts." + id_;
    std::ofstream(options_file_) << "\nlaser\n";
  }
  void TearDown() override {
    if (!options_file_.empty()) fs::remove(options_file_);
    if (mounted_) umount2(root_.Path("etc").c_str(), MNT_DETACH);
    // What a killed program's script left holding the job's pipe.
    if (fs::exists(root_.Path("holder.pid"))) kill(std::stoi(root_.Read("holder.pid")), SIGKILL);
  }

  // Writes the configuration of the printer laser (the PPD, `attributes`,
  // `body` inside it), with `stale` also a printer the spooler lacks, to
  // `path`; returns it.
  std::string Configure(const std::string& path, const std::string& attributes, const std::string& body,
                        bool stale) {
    root_.Configure("bsd",
                    "  <printer queue=\"laser\" ppd=\"" + root_.Path("laser.ppd") + "\" " + attributes + ">" +
                        body + "</printer>\n" + (stale ? "  <printer queue=\"gone\"/>\n" : ""),
                    "laser:lp=/dev/null:\n");
    const std::string config = root_.Read("orvexprint.cfg");
    fs::create_directories(fs::path(path).parent_path());
    WriteFile(path, config);
    return config;
  }

  // Puts etc/ on a file system of 64 KiB: read-only, or full.
  void Store(Storage storage, const std::string& config) {
    if (storage == Storage::kPlain) return;
    const std::string etc = root_.Path("etc");
    ASSERT_EQ(mount("orvexetc", etc.c_str(), "tmpfs", 0, "size=64k,mode=755"), 0) << std::strerror(errno);
    mounted_ = true;
    WriteFile(etc + "/orvexprint.cfg", config);
    if (storage == Storage::kReadOnly) {
      ASSERT_EQ(mount(nullptr, etc.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
          << std::strerror(errno);
      return;
    }
    std::ofstream filler(etc + "/filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), block.size()) && filler.flush()) {
    }
  }

  std::vector<std::string> Arguments() const { return {"-i" + id_, "-n", "dave", "-h", "client"}; }

  std::map<std::string, std::string> Environment() const {
    return {{"ORVEX_CONFIG", root_.Path("etc/orvexprint.cfg")},
            {"TMPDIR", root_.Path("tmp")},
            {"PATH", root_.Path("bin") + ":/usr/bin:/bin"},
            {"ORVEX_TEST_PPD", root_.Path("laser.ppd")},
            {"ORVEX_TEST_HOLDER", root_.Path("holder.pid")}};
  }

  // Replaces `program` by `script`, with @REAL@ standing for the real one.
  void Replace(const std::string& program, std::string script) {
    fs::remove(root_.Path(program));
    if (script.empty()) return;
    const std::string real = program == "filters/pstops" ? ORVEX_PSTOPS
                             : program == "filters/socketprint" ? ORVEX_SOCKETPRINT
                             : program == "bin/sed" ? "/bin/sed" : "";
    for (size_t at; (at = script.find("@REAL@")) != std::string::npos;) script.replace(at, 6, real);
    root_.Write(program, "#!/bin/sh\n" + script, 0755);
  }

  FilterRoot root_;
  std::string id_;
  std::string options_file_;
  bool mounted_ = false;
};

TEST_P(FaultSuiteTest, EndsWithItsStatusAndMessage) {
  const Fault& fault = GetParam();
  const std::string& job = fault.small_job ? SmallJob() : LargeJob();
  const std::string banner = fault.banner ? "<option name=\"job-sheets\" value=\"standard\"/>" : "";

  // The job as the receiver must get it: the same printer without fault.
  std::map<std::string, std::string> env = Environment();
  env["ORVEX_CONFIG"] = root_.Path("reference.cfg");
  Configure(env["ORVEX_CONFIG"], "", banner, false);
  const FilterResult reference = root_.Run(Arguments(), job, env);
  ASSERT_EQ(reference.status, 0) << reference.err << reference.log;
  const std::string expected = Sha256(reference.out);

  std::unique_ptr<LoopbackPrinter> printer;
  std::unique_ptr<DeafPrinter> deaf;
  std::unique_ptr<LpdServer> lpd;
  std::string attributes;
  if (fault.output == Output::kPrinter) {
    printer = std::make_unique<LoopbackPrinter>();
    attributes = "connection=\"socket\" device=\"127.0.0.1:" + std::to_string(printer->port()) + "\"";
  } else if (fault.output == Output::kLpd) {
    if (std::string why = LpdServer::SkipReason(); !why.empty()) GTEST_SKIP() << why;
    lpd = std::make_unique<LpdServer>();
    ASSERT_TRUE(lpd->Start({"lp"})) << lpd->error();
    attributes = "connection=\"lpd\" device=\"127.0.0.1:" + std::to_string(lpd->port()) + "/lp\"";
  } else if (fault.output == Output::kDeafPrinter) {
    deaf = std::make_unique<DeafPrinter>();
    attributes =
        "connection=\"socket\" device=\"127.0.0.1:" + std::to_string(deaf->port()) + "\" timeout=\"2\"";
  }
  std::string config = Configure(root_.Path("etc/orvexprint.cfg"), attributes, banner, fault.stale_printer);
  if (fault.program && std::string(fault.program) == "lpq") {
    const std::string lpq = "<option name=\"lpq\" value=\"/bin/true\"/>";
    config.replace(config.find(lpq), lpq.size(), "<option name=\"lpq\" value=\"" + root_.Path("lpq") + "\"/>");
    WriteFile(root_.Path("etc/orvexprint.cfg"), config);
  }
  Store(fault.storage, config);
  if (fault.program) Replace(fault.program, fault.script);

  std::string output_path;
  if (fault.output == Output::kDevFull) output_path = "/dev/full";
  if (fault.output == Output::kReaderGone) {
    root_.SetCommandPrefix(
        {"/bin/bash", "-c", "\"$@\" | head -c 1000 > /dev/null; exit ${PIPESTATUS[0]}", "sh"});
  }

  const auto start = steady_clock::now();
  FilterResult run = root_.Run(Arguments(), job, Environment(), output_path);
  const auto took = steady_clock::now() - start;
  const std::string said = run.err + run.log;

  EXPECT_EQ(run.status, fault.status) << said;
  EXPECT_NE(said.find(fault.message), std::string::npos) << said;
  EXPECT_LT(took, std::chrono::seconds(45)) << "the filter did not end promptly";
  if (fault.delivered) {
    const std::string& received = printer ? printer->Received() : run.out;
    EXPECT_EQ(Sha256(received), expected) << received.size() << " bytes of " << reference.out.size();
  }
  if (lpd && !fault.delivered) {
    // A failed job is the spooler's to send again: lpd must not print the
    // part that came before the fault as a job of its own.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(ReadFile(lpd->OutputPath("lp")), "") << "lpd printed a cut job";
  }

  // The configuration as it was, whole, and nothing left beside it.
  EXPECT_EQ(ReadFile(root_.Path("etc/orvexprint.cfg")), config);
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(root_.Path("etc"))) names.insert(entry.path().filename());
  names.erase("filler");
  EXPECT_EQ(names, std::set<std::string>{"orvexprint.cfg"});
  EXPECT_TRUE(fs::is_empty(root_.Path("tmp")));
  EXPECT_TRUE(Eventually([&] { return ProgramsUnder(root_.dir()).empty(); }, std::chrono::seconds(5)))
      << "a program of the job outlived the filter";
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultSuiteTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                           std::string name;
                           for (char c : std::string(info.param.name)) {
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           }
                           return name;
                         });

// Faults that strike while the job is under way: the test writes the job's
// first half, waits until the stage runs (start-up is over), strikes, then
// writes the rest.
class MidJobFaultTest : public FaultSuiteTest {
 protected:
  // Starts the job for the configuration in etc/ and returns once its first
  // half is in and its programs run.
  RunningFilter StartHalfJob() {
    RunningFilter filter = root_.Start(Arguments(), Environment());
    const std::string& job = LargeJob();
    EXPECT_TRUE(filter.Feed(job.substr(0, job.size() / 2)));
    EXPECT_TRUE(Eventually([&] { return !ProgramsUnder(root_.dir()).empty(); }, std::chrono::seconds(10)));
    return filter;
  }

  void ExpectNothingLeftBeside(const std::string& config) {
    EXPECT_EQ(ReadFile(root_.Path("etc/orvexprint.cfg")), config);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_.Path("etc"))) names.insert(entry.path().filename());
    EXPECT_EQ(names, std::set<std::string>{"orvexprint.cfg"});
    EXPECT_TRUE(fs::is_empty(root_.Path("tmp")));
  }
};

TEST_F(MidJobFaultTest, ConfigurationReplacedDuringTheJobIsNotWrittenOver) {
  std::map<std::string, std::string> env = Environment();
  env["ORVEX_CONFIG"] = root_.Path("reference.cfg");
  Configure(env["ORVEX_CONFIG"], "", "", false);
  const FilterResult reference = root_.Run(Arguments(), LargeJob(), env);
  ASSERT_EQ(reference.status, 0) << reference.err << reference.log;

  // The printer the spooler lacks makes the filter write the file back.
  const std::string config = Configure(root_.Path("etc/orvexprint.cfg"), "", "", true);
  RunningFilter filter = StartHalfJob();
  const std::string newer = config + "<!-- saved by the administrator during the job -->\n";
  WriteFile(root_.Path("etc/orvexprint.cfg.new"), newer);
  fs::rename(root_.Path("etc/orvexprint.cfg.new"), root_.Path("etc/orvexprint.cfg"));
  EXPECT_TRUE(filter.Feed(LargeJob().substr(LargeJob().size() / 2)));
  const FilterResult run = filter.Finish();

  EXPECT_EQ(run.status, 0) << run.err << run.log;
  EXPECT_EQ(Sha256(run.out), Sha256(reference.out));
  EXPECT_NE(run.log.find("changed while the job ran"), std::string::npos) << run.log;
  ExpectNothingLeftBeside(newer);
}

TEST_F(MidJobFaultTest, SigtermEndsTheStageAndTheIoProgramWithTheFilter) {
  LoopbackPrinter printer;
  const std::string config = Configure(
      root_.Path("etc/orvexprint.cfg"),
      "connection=\"socket\" device=\"127.0.0.1:" + std::to_string(printer.port()) + "\"", "", false);
  RunningFilter filter = StartHalfJob();
  ASSERT_TRUE(Eventually([&] { return ProgramsUnder(root_.dir()).size() == 2; }, std::chrono::seconds(10)));
  kill(filter.pid(), SIGTERM);
  // The job's input is still open: nothing but the filter can end them.
  EXPECT_TRUE(Eventually([&] { return ProgramsUnder(root_.dir()).empty(); }, std::chrono::seconds(5)))
      << "the stage or the I/O program outlived the filter";
  const FilterResult run = filter.Finish();
  EXPECT_EQ(run.status, 1000 + SIGTERM) << run.err << run.log;
  ExpectNothingLeftBeside(config);
}

// A CUPS server on loopback that answers every request wrongly, in one of
// the ways a real one fails: it hangs, answers without end, answers in
// something other than HTTP or IPP, or dies in the middle of a request.
class FailingCupsServer {
 public:
  enum class Way { kHangs, kEndless, kNotHttp, kNotIpp, kDies };

  explicit FailingCupsServer(Way way) : way_(way) {
    test::LoopbackListener listener = test::ListenOnLoopback(8);
    fd_ = listener.fd;
    port_ = listener.port;
    thread_ = std::thread([this] { Serve(); });
  }
  ~FailingCupsServer() {
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
    for (int connection : held_) close(connection);
  }
  int port() const { return port_; }

 private:
  void Serve() {
    for (;;) {
      int connection = accept(fd_, nullptr, nullptr);
      if (connection < 0) return;
      char request[65536];
      if (read(connection, request, sizeof request) <= 0) {
        close(connection);
        continue;
      }
      switch (way_) {
        case Way::kHangs:
          held_.push_back(connection);
          continue;
        case Way::kEndless: {
          const std::string head =
              "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nTransfer-Encoding: chunked\r\n\r\n";
          const std::string chunk = "10000\r\n" + std::string(65536, '\x01') + "\r\n";
          bool sending = send(connection, head.data(), head.size(), MSG_NOSIGNAL) > 0;
          while (sending) sending = send(connection, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0;
          break;
        }
        case Way::kNotHttp: {
          const std::string noise = "\x16\x03\x01 these bytes are no HTTP response\r\n\r\n";
          send(connection, noise.data(), noise.size(), MSG_NOSIGNAL);
          break;
        }
        case Way::kNotIpp: {
          const std::string reply =
              "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: 11\r\n\r\nno IPP here";
          send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
          break;
        }
        case Way::kDies: {
          // As a killed process would: the connection reset, nobody listening.
          linger abort{1, 0};
          setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
          close(connection);
          shutdown(fd_, SHUT_RDWR);
          return;
        }
      }
      close(connection);
    }
  }

  Way way_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::vector<int> held_;
};

struct CupsFault {
  const char* name;
  std::optional<FailingCupsServer::Way> way;  // none: nothing listens
  // The line before "Filter init failed (vorlep)" holds this.
  const char* reason;
};

void PrintTo(const CupsFault& fault, std::ostream* out) { *out << fault.name; }

const CupsFault kCupsFaults[] = {
    {.name = "no server listens", .way = std::nullopt, .reason = "cannot connect: Connection refused"},
    {.name = "server hangs", .way = FailingCupsServer::Way::kHangs, .reason = "no answer within 10 s"},
    {.name = "server answers without end",
     .way = FailingCupsServer::Way::kEndless,
     .reason = "the reply was larger than 64 MB"},
    {.name = "server answers in something other than HTTP",
     .way = FailingCupsServer::Way::kNotHttp,
     .reason = "the answer is not HTTP"},
    {.name = "server answers HTTP without IPP",
     .way = FailingCupsServer::Way::kNotIpp,
     .reason = "the reply is not an IPP message"},
    {.name = "server killed during start-up", .way = FailingCupsServer::Way::kDies, .reason = "Connection re"},
};

// A failed CUPS start-up ends the filter with status 2, and the line before
// its "Filter init failed (vorlep)" says why.
class CupsStartUpTest : public ::testing::TestWithParam<CupsFault> {
 protected:
  void SetUp() override {
    if (!CanIsolatePrintcap()) GTEST_SKIP() << "needs root and unshare for the filter's own /dev/log";
    root_.CaptureSystemLog();
    root_.SetTimeLimit(120);
  }

  // The filter's reports for the server on `port`.
  FilterResult RunAgainst(int port, const std::string& extra = "") {
    // autorestart off: no init script, and a hanging server costs one wait
    // per attempt only.
    root_.Configure("cups",
                    "  <option name=\"restart\" value=\"/bin/true\"/>\n"
                    "  <option name=\"autorestart\" value=\"no\"/>\n"
                    "  <option name=\"address\" value=\"127.0.0.1\"/>\n"
                    "  <option name=\"port\" value=\"" + std::to_string(port) + "\"/>\n" + extra +
                        "  <printer queue=\"Alpha\"/>\n",
                    "");
    const std::string config = root_.Read("orvexprint.cfg");
    FilterResult run = root_.Run({"-PAlpha", "-nalice"}, "data");
    EXPECT_EQ(root_.Read("orvexprint.cfg"), config);
    return run;
  }

  static void ExpectReasonBeforeInitFailure(const FilterResult& run, const std::string& reason) {
    EXPECT_EQ(run.status, 2) << run.err << run.log;
    EXPECT_EQ(run.out, "");
    const std::string last = "Filter init failed (vorlep)\n";
    ASSERT_TRUE(run.log.ends_with(last)) << run.log;
    const std::string before = run.log.substr(0, run.log.size() - last.size());
    const std::string line = before.substr(before.rfind('\n', before.size() - 2) + 1);
    EXPECT_EQ(line.rfind("No queues from the CUPS server at 127.0.0.1:", 0), 0u) << run.log;
    EXPECT_NE(line.find(reason), std::string::npos) << run.log;
  }

  FilterRoot root_;
};

TEST_P(CupsStartUpTest, SaysWhyBeforeTheInitFailure) {
  const CupsFault& fault = GetParam();
  std::optional<FailingCupsServer> server;
  int port = 0;
  if (fault.way) {
    server.emplace(*fault.way);
    port = server->port();
  } else {
    port = FreeLoopbackPort();
  }
  ExpectReasonBeforeInitFailure(RunAgainst(port), fault.reason);
}

INSTANTIATE_TEST_SUITE_P(Faults, CupsStartUpTest, ::testing::ValuesIn(kCupsFaults),
                         [](const ::testing::TestParamInfo<CupsFault>& info) {
                           std::string name;
                           for (char c : std::string(info.param.name)) {
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           }
                           return name;
                         });

// The real cupsd, asking for a password that the configuration lacks.
TEST_F(CupsStartUpTest, RealServerAsksForAPasswordNoneIsSet) {
  if (std::string why = CupsdHarness::SkipReason(); !why.empty()) GTEST_SKIP() << why;
  const bool created = EnsureLocalAccount("orvexfault", "Fault-pass-7");
  CupsdHarness cupsd;
  const bool started = cupsd.Start({{.name = "Alpha"}}, true);
  if (started) {
    ExpectReasonBeforeInitFailure(RunAgainst(cupsd.port(), "  <option name=\"user\" value=\"orvexfault\"/>\n"),
                                  "asks for a user and password");
  }
  if (created) RemoveLocalAccount("orvexfault");
  ASSERT_TRUE(started) << cupsd.error();
}

}  // namespace
}  // namespace orvex::test
