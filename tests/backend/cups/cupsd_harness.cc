/*
 * Brings up a throwaway cupsd for tests and feeds it jobs. Start lays out a directory tree, writes
 * the configuration into it, has cupsd check that, launches the daemon and polls its port;
 * StartForSuite puts SkipReason in front and turns either failure into a skip text. The directory
 * and port that Start picks are then used by JobDocument, which reads the spool, and
 * SubmitHeldJob, which speaks IPP, so a successful Start has to come first. The account functions
 * at the end work apart from the harness, on the machine's own user database.
 */
#include "tests/backend/cups/cupsd_harness.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "ipp/handles.h"
#include "tests/support/program_run.h"

namespace orvex::testing {
namespace {

constexpr const char* kCupsd = "/usr/sbin/cupsd";

// Runs `argv` with `input` as its standard input, its output dropped; its
// exit status, or -1 when a signal ended it.
int RunQuietly(std::vector<std::string> argv, const std::string& input = "") {
  // The vector must not be empty: its first element is the program, the rest its arguments.
  test::ProgramRun run{.program = argv.front(),
                       .args = std::vector<std::string>(argv.begin() + 1, argv.end()),
                       .input = input};
  const int status = test::RunProgram(std::move(run)).status;
  return status >= 0 && status <= 255 ? status : -1;
}

// Numbers the printers from 1 in the order given. Texts go in verbatim, so a line break inside one
// would start a new directive; an empty info, location or state message leaves its line out.
std::string PrintersConf(const std::vector<PrinterConf>& printers) {
  std::string text;
  int id = 1;
  for (const auto& printer : printers) {
    text += "<Printer " + printer.name + ">\n";
    text += "PrinterId " + std::to_string(id++) + "\n";
    if (!printer.info.empty()) text += "Info " + printer.info + "\n";
    if (!printer.location.empty()) text += "Location " + printer.location + "\n";
    text += "DeviceURI file:///dev/null\n";
    text += "State " + printer.state + "\n";
    if (!printer.stateMessage.empty()) text += "StateMessage " + printer.stateMessage + "\n";
    if (printer.state == "Stopped") text += "Reason paused\n";
    text += std::string("Accepting ") + (printer.accepting ? "Yes" : "No") + "\n";
    text += "Shared No\n</Printer>\n";
  }
  return text;
}

}  // namespace

// Reports the first unmet condition. The lp lookup also covers Start, which dereferences the lp
// group entry without testing it, so this has to pass first.
std::string CupsdHarness::SkipReason() {
  if (geteuid() != 0) return "a private cupsd needs root";
  if (access(kCupsd, X_OK) != 0) return "cupsd is not installed (Debian package cups-daemon)";
  if (!getpwnam("lp") || !getgrnam("lp")) return "the lp user or group is missing";
  return "";
}

// The directory goes only after the daemon that writes into it has ended.
CupsdHarness::~CupsdHarness() { Stop(); }

bool CupsdHarness::Start(const std::vector<PrinterConf>& printers, bool basic_auth,
                         const std::string& protected_operations) {
  // cupsd drops to lp, which must reach its files below here.
  dir_ = std::make_unique<test::TempDir>(0755);
  const std::string& dir = dir_->path();
  const gid_t lp = getgrnam("lp")->gr_gid;
  const std::pair<const char*, mode_t> subdirs[] = {
      {"cache", 0770}, {"spool", 0710}, {"spool/tmp", 01770}, {"state", 0755},
      {"log", 0755},   {"ssl", 0700},   {"ppd", 0755}};
  for (const auto& [name, mode] : subdirs) {
    std::string path = dir + "/" + name;
    // The umask cuts down mkdir's mode (0770 under 022 becomes 0750), so chmod sets it again in
    // full. The list names spool before spool/tmp because a parent must exist first.
    mkdir(path.c_str(), mode);
    chmod(path.c_str(), mode);
    (void)!chown(path.c_str(), 0, lp);
  }
  // Chosen before the files are written, since the Listen line carries it.
  port_ = FreeLoopbackPort();

  test::WriteFile(dir + "/cups-files.conf",
                  "ServerRoot " + dir + "\nCacheDir " + dir + "/cache\nStateDir " + dir +
                      "/state\nRequestRoot " + dir + "/spool\nTempDir " + dir +
                      "/spool/tmp\nServerKeychain " + dir +
                      "/ssl\nCreateSelfSignedCerts no\nErrorLog " + dir +
                      "/log/error_log\nAccessLog " + dir + "/log/access_log\nPageLog " + dir +
                      "/log/page_log\nPrintcap " + dir +
                      "/printcap\nUser lp\nGroup lp\nSystemGroup root\nLogFileGroup root\n"
                      "FileDevice Yes\n");
  std::string policy = "<Policy default>\n  JobPrivateAccess all\n  JobPrivateValues none\n";
  if (basic_auth) {
    // The named operations get a limit of their own; the Limit All block below covers the
    // remaining ones without a login.
    policy +=
        "  <Limit " + protected_operations + ">\n    AuthType Basic\n    Require valid-user\n"
        "    Order deny,allow\n  </Limit>\n";
  }
  policy += "  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
  test::WriteFile(dir + "/cupsd.conf",
                  "LogLevel debug\nAccessLogLevel all\nListen 127.0.0.1:" + std::to_string(port_) +
                      "\nBrowsing No\nBrowseLocalProtocols none\nWebInterface No\n"
                      "HostNameLookups Off\nDefaultAuthType Basic\nDefaultEncryption Never\n"
                      "DefaultShared No\nPreserveJobFiles Yes\n<Location />\n  Order allow,deny\n  Allow all\n"
                      "</Location>\n" +
                      policy);
  test::WriteFile(dir + "/printers.conf", PrintersConf(printers));

  const std::string conf = dir + "/cupsd.conf";
  const std::string files = dir + "/cups-files.conf";
  // With -t cupsd checks the files and exits, which tells a bad configuration apart from a daemon
  // that fails to run.
  if (RunQuietly({kCupsd, "-t", "-c", conf, "-s", files}) != 0) {
    error_ = "cupsd -t refused the configuration in " + dir;
    return false;
  }
  // -f keeps cupsd in the foreground, so the process started here is the daemon itself and Running
  // and Stop act on it.
  if (!cupsd_.Start({kCupsd, "-f", "-c", conf, "-s", files}, dir + "/log/cupsd_output")) {
    error_ = "cupsd could not be started";
    return false;
  }
  // Ten seconds in steps of 20 ms allow roughly 500 tries. The steady clock keeps a change of
  // system time from altering the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (test::LoopbackPortAnswers(port_)) return true;
    // A daemon that has already exited ends the wait at once instead of using up the deadline.
    if (!cupsd_.Running()) {
      error_ = "cupsd ended at start; see " + dir + "/log/error_log";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  error_ = "cupsd did not answer on port " + std::to_string(port_);
  Stop();
  return false;
}

std::unique_ptr<CupsdHarness> CupsdHarness::StartForSuite(const std::vector<PrinterConf>& printers,
                                                          std::string* skip, bool basic_auth) {
  *skip = SkipReason();
  if (!skip->empty()) return nullptr;
  auto cupsd = std::make_unique<CupsdHarness>();
  // Success hands the running harness to the caller. On failure its error is copied out before the
  // harness is destroyed on return.
  if (cupsd->Start(printers, basic_auth)) return cupsd;
  *skip = "private cupsd did not start: " + cupsd->error();
  return nullptr;
}

// Leaves dir_ in place, so JobDocument can still read the spool afterwards.
void CupsdHarness::Stop() { cupsd_.Stop(); }

std::string CupsdHarness::JobDocument(int job_id) const {
  char name[32];
  // Job 7 gives /spool/d00007-001, the job's first document. Before Start there is no directory
  // and the result is empty.
  std::snprintf(name, sizeof name, "/spool/d%05d-001", job_id);
  return dir_ ? test::ReadFile(dir_->path() + name) : "";
}

int CupsdHarness::SubmitHeldJob(const std::string& printer, const std::string& user,
                                const std::string& title, size_t bytes) {
  HttpConnection http(httpConnect2("127.0.0.1", port_, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1,
                                   5000, nullptr));
  if (!http) return 0;
  const std::string resource = "/printers/" + printer;
  const std::string uri = "ipp://localhost:" + std::to_string(port_) + resource;
  ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               user.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
               "application/octet-stream");
  // Holding the job indefinitely keeps it from printing, so it stays queued for the test to
  // inspect. This is a job attribute and follows the operation group.
  ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-hold-until", nullptr, "indefinite");

  const std::string data_path = dir_->Write("job-data", std::string(bytes, 'x'));
  // cupsDoFileRequest consumes the request.
  IppMessage reply(cupsDoFileRequest(http.get(), request, resource.c_str(), data_path.c_str()));
  // Status codes up to this one are the IPP successes; a missing reply or a higher code counts as
  // failure.
  if (!reply || ippGetStatusCode(reply.get()) > IPP_STATUS_OK_CONFLICTING) return 0;
  ipp_attribute_t* id = ippFindAttribute(reply.get(), "job-id", IPP_TAG_INTEGER);
  return id ? ippGetInteger(id, 0) : 0;
}

bool EnsureLocalAccount(const std::string& user, const std::string& password) {
  bool created = false;
  if (!getpwnam(user.c_str())) {
    created = RunQuietly({"/usr/sbin/useradd", "-M", "-s", "/usr/sbin/nologin", user}) == 0;
  }
  // Runs for an existing account too, replacing its password. The result reflects useradd alone,
  // so an account that was already there yields false and is not the caller's to remove.
  RunQuietly({"/usr/sbin/chpasswd"}, user + ":" + password + "\n");
  return created;
}

void RemoveLocalAccount(const std::string& user) {
  RunQuietly({"/usr/sbin/userdel", user});
}

}  // namespace orvex::testing
