#include "tests/programs/ipp_printer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/backend/cups/cupsd_harness.h"
#include "tests/support/loopback.h"

namespace orvex::test {
namespace fs = std::filesystem;

namespace {

constexpr const char* kIppEvePrinter = "/usr/sbin/ippeveprinter";
constexpr const char* kDbusDaemon = "/usr/bin/dbus-daemon";

}  // namespace

IppPrinter::~IppPrinter() { Stop(); }

void IppPrinter::Stop() {
  printer_.Stop();
  bus_.Stop();
}

std::string IppPrinter::SkipReason() {
  if (access(kIppEvePrinter, X_OK) != 0) return "ippeveprinter is missing (Debian package cups-ipp-utils)";
  if (access(kDbusDaemon, X_OK) != 0) return "dbus-daemon is missing (Debian package dbus-daemon)";
  return "";
}

bool IppPrinter::Start(const Setup& setup) {
  dir_ = std::make_unique<TempDir>(0755);
  fs::create_directories(dir_->Path("spool"));
  const std::string bus = dir_->Path("bus");
  dir_->Write("bus.conf",
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig>\n  <type>system</type>\n  <listen>unix:path=" + bus + "</listen>\n"
              "  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n"
              "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n    <allow eavesdrop=\"true\"/>\n"
              "    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n");
  if (!bus_.Start({kDbusDaemon, "--config-file=" + dir_->Path("bus.conf"), "--nofork", "--nopidfile"},
                  dir_->Path("bus.log")) ||
      !Eventually([&] { return fs::exists(bus); }, std::chrono::seconds(5))) {
    error_ = "dbus-daemon did not start: " + ReadFile(dir_->Path("bus.log"));
    return false;
  }
  port_ = setup.port ? setup.port : orvex::testing::FreeLoopbackPort();
  // -c: a print command makes a job complete at once instead of after a
  // simulated print time of several seconds; -k keeps the documents.
  std::vector<std::string> command = {kIppEvePrinter, "-r", "off", "-n", "localhost", "-p", std::to_string(port_),
                                      "-d", dir_->Path("spool"), "-k", "-c", setup.command};
  // ippeveprinter takes its formats from the -a file when it has one.
  if (setup.attributes.empty()) command.insert(command.end(), {"-f", setup.formats});
  command.insert(command.end(), setup.options.begin(), setup.options.end());
  if (!setup.attributes.empty()) {
    dir_->Write("printer.conf", setup.attributes);
    command.insert(command.end(), {"-a", dir_->Path("printer.conf")});
  }
  command.push_back("orvex-test");
  if (!printer_.Start(command,
                      dir_->Path("printer.log"), {{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + bus}}) ||
      !Eventually([this] { return LoopbackPortAnswers(port_) || !printer_.Running(); }, std::chrono::seconds(10)) ||
      !printer_.Running()) {
    error_ = "ippeveprinter did not start: " + ReadFile(dir_->Path("printer.log"));
    return false;
  }
  return true;
}

std::string IppPrinter::Document(int job_id, std::string* file_name, std::chrono::seconds limit) const {
  const std::string prefix = std::to_string(job_id) + "-";
  std::string found;
  Eventually([&] {
    std::error_code error;
    // Beside the document, the print command's output (-c) is a .prn of the
    // job's, which is the document only when its format has no name.
    for (const auto& entry : fs::directory_iterator(dir_->Path("spool"), error)) {
      if (!entry.path().filename().string().starts_with(prefix)) continue;
      if (found.empty() || entry.path().extension() != ".prn") found = entry.path();
    }
    return !found.empty();
  }, limit);
  if (found.empty()) return "";
  if (file_name) *file_name = fs::path(found).filename();
  return ReadFile(found);
}

}  // namespace orvex::test
