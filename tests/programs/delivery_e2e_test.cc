// opp-filter under BSD lpd with each kind of `connection`: the PostScript
// job, with the PJL header and trailer from the printer's PPD, reaches a
// real receiver byte for byte through the package's own I/O program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/programs/io_run.h"
#include "tests/programs/ipp_printer.h"
#include "tests/programs/smb_server.h"
#include "tests/support/filter_harness.h"
#include "tests/support/lpd_server.h"

namespace orvex::test {
namespace {

constexpr char kJob[] =
    "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n/Helvetica findfont 12 scalefont setfont\n"
    "72 720 moveto (orvexprint) show\nshowpage\n%%EOF\n";

class DeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CanIsolatePrintcap()) GTEST_SKIP() << "needs root and unshare to hide the machine's /etc/printcap";
    id_ = "orvex-delivery-" + std::to_string(getpid());
    options_file_ = "/tmp/opp-jobopts." + id_;
    std::ofstream(options_file_) << "\nlaser\n";
    root_.InstallRealPstops();
    for (const char* program : {"socketprint", "lpdprint", "ippprint", "smbprint"}) {
      std::filesystem::copy_file(BuiltProgram(program), root_.Path(std::string("filters/") + program));
    }
    // What the printer must get: the filter's output without a connection.
    Configure("");
    FilterResult plain = root_.Run({"-i" + id_, "-n", "dave", "-h", "client"}, kJob);
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(plain.out.rfind("\x1b%-12345X@PJL", 0), 0u) << "a PJL header comes first";
    expected_ = plain.out;
  }
  void TearDown() override { std::filesystem::remove(options_file_); }

  void Configure(const std::string& attributes, const std::string& ppd = ORVEX_SOURCE_DIR "/examples/orvex-laser.ppd") {
    root_.Configure("bsd", "  <printer queue=\"laser\" ppd=\"" + ppd + "\" " + attributes + "/>\n",
                    "laser:lp=/dev/null:\n");
  }

  // Runs the job for the printer with `attributes`; the filter's result.
  FilterResult Deliver(const std::string& attributes) {
    Configure(attributes);
    return root_.Run({"-i" + id_, "-n", "dave", "-h", "client"}, kJob);
  }

  FilterRoot root_;
  std::string id_;
  std::string options_file_;
  std::string expected_;
};

TEST_F(DeliveryTest, Socket) {
  LoopbackPrinter printer;
  FilterResult run = Deliver("connection=\"socket\" device=\"127.0.0.1:" + std::to_string(printer.port()) + "\"");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(printer.Received() == expected_) << printer.Received().size() << " bytes arrived";
}

TEST_F(DeliveryTest, Lpd) {
  if (std::string why = LpdServer::SkipReason(); !why.empty()) GTEST_SKIP() << why;
  LpdServer server;
  ASSERT_TRUE(server.Start({"lp"})) << server.error();
  FilterResult run = Deliver("connection=\"lpd\" device=\"127.0.0.1:" + std::to_string(server.port()) + "/lp\"");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(server.WaitPrinted("lp", expected_.size()) == expected_) << "lpd printed something else";
}

// The remote queue lists the job under the user and name lpd gave the
// filter, however the name reads: "-nroot" is a job name, not root's job.
TEST_F(DeliveryTest, LpdServerListsTheJobsOwnUserAndName) {
  if (std::string why = LpdServer::SkipReason(); !why.empty()) GTEST_SKIP() << why;
  LpdServer server;
  ASSERT_TRUE(server.Start({"lp"})) << server.error();
  server.RunInside({"lpc", "stop", "lp"});
  Configure("connection=\"lpd\" device=\"127.0.0.1:" + std::to_string(server.port()) + "/lp\"");
  FilterResult run = root_.Run({"-i" + id_, "-n", "dave", "-j", "-nroot", "-h", "client"}, kJob);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string listing = server.RunInside({"lpq", "-l", "-P", "lp"});
  EXPECT_NE(listing.find("dave:"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("root:"), std::string::npos) << listing;
  EXPECT_NE(listing.find("-nroot"), std::string::npos) << "the job's own name, not stdin: " << listing;
  server.RunInside({"lpc", "start", "lp"});
}

TEST_F(DeliveryTest, Ipp) {
  if (std::string why = IppPrinter::SkipReason(); !why.empty()) GTEST_SKIP() << why;
  IppPrinter printer;
  ASSERT_TRUE(printer.Start("application/vnd.hp-PCL,application/postscript")) << printer.error();
  FilterResult run = Deliver("connection=\"ipp\" device=\"" + printer.uri() + "\"");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(printer.Document(1) == expected_) << "the printer kept something else";
}

// A driverless printer that takes PWG Raster alone, with the PPD that
// opp-ppd makes for it: the job's media and sides are marked as for any
// PPD and arrive as the raster's pages and the job's attributes, without
// PJL.
TEST_F(DeliveryTest, DriverlessIpp) {
  if (std::string why = IppPrinter::SkipReason(); !why.empty()) GTEST_SKIP() << why;
  IppPrinter printer;
  ASSERT_TRUE(printer.Start(IppPrinter::Setup{"image/pwg-raster", {"-2"}})) << printer.error();
  const std::string ppd = root_.Path("driverless.ppd");
  IoRun made = RunIoProgram({BuiltProgram("opp-ppd"), {"--from-ipp", printer.uri(), "-o", ppd}});
  ASSERT_EQ(made.status, 0) << made.err;
  std::ofstream(options_file_) << "media=A4 sides=two-sided-long-edge\nlaser\n";
  Configure("connection=\"ipp\" device=\"" + printer.uri() + "\"", ppd);
  FilterResult run = root_.Run({"-i" + id_, "-n", "dave", "-h", "client"}, kJob);
  ASSERT_EQ(run.status, 0) << run.err;
  // The filter takes the PPD without a word: only ippprint speaks.
  std::istringstream said(run.err);
  for (std::string line; std::getline(said, line);) EXPECT_TRUE(line.starts_with("ippprint: ")) << run.err;
  std::string file;
  const std::string document = printer.Document(1, &file);
  ASSERT_TRUE(document.starts_with("RaS2")) << file;
  EXPECT_EQ(document.find("PJL"), std::string::npos);
  // One page header, A4 at the printer's 600 dpi, two-sided.
  auto big = [&](size_t at) {
    return (uint32_t(uint8_t(document[at])) << 24) | (uint32_t(uint8_t(document[at + 1])) << 16) |
           (uint32_t(uint8_t(document[at + 2])) << 8) | uint8_t(document[at + 3]);
  };
  ASSERT_GT(document.size(), 4u + 1796u);
  EXPECT_EQ(big(4 + 272), 1u) << "Duplex";
  EXPECT_EQ(big(4 + 276), 600u);
  EXPECT_EQ(big(4 + 372), 4961u);
  EXPECT_EQ(big(4 + 376), 7016u);
  EXPECT_EQ(document.find("PwgRaster", 4 + 1796), std::string::npos) << "one page";
}

TEST_F(DeliveryTest, Smb) {
  if (std::string why = SmbServer::SkipReason(); !why.empty()) GTEST_SKIP() << why;
  SmbServer server;
  ASSERT_TRUE(server.Start("orvexsmb", "Smb-pass-9")) << server.error();
  std::string credentials = root_.Path("smb.auth");
  root_.Write("smb.auth", "username = orvexsmb\npassword = Smb-pass-9\n", 0600);
  FilterResult run = Deliver("connection=\"smb\" device=\"//127.0.0.1:" + std::to_string(server.port()) +
                             "/print\" credentials=\"" + credentials + "\"");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(server.PrintedJob() == expected_) << "the share printed something else";
}

// The printer's settings reach the program.
TEST_F(DeliveryTest, PrinterSettingsReachTheProgram) {
  FilterResult run = Deliver("connection=\"socket\" device=\"127.0.0.1:1\" give-up=\"2\" timeout=\"5\"");
  EXPECT_EQ(run.status, 2) << "a job whose printer stayed away past its give-up time is dropped";
  EXPECT_NE(run.err.find("socketprint: gave up after 2 s and 3 tries"), std::string::npos) << run.err;
  run = Deliver("connection=\"socket\" device=\"127.0.0.1:1\" timeout=\"0\"");
  EXPECT_EQ(run.status, 2) << "a setting that can never work drops the job";
  EXPECT_NE(run.err.find("socketprint: ORVEX_TIMEOUT=0 is not a whole number from 1 to 3600"), std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace orvex::test
