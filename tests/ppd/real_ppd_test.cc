// The reader on real PPD files from Debian's printer packages, compared with
// libcups's PPD reader. The files are extracted into a temporary folder at
// test time; without the packages the tests skip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ppd/ppd.h"
#include "tests/ppd/libcups_compare.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;

// The CTest fixture extracts a dozen varied files into the folder that
// ORVEX_REAL_PPD_DIR names (see CMakeLists.txt): PostScript, PCL-XL and PDF
// drivers of several makers, a family whose display texts pass 80 bytes,
// the largest file (9,000 constraints) and foomatic driver PPDs.
class RealPpdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("ORVEX_REAL_PPD_DIR");
    if (dir && *dir && fs::is_directory(dir)) {
      dir_ = dir;
      for (const auto& entry : fs::directory_iterator(dir_)) files_.push_back(entry.path().string());
      std::sort(files_.begin(), files_.end());
    }
    if (files_.empty()) GTEST_SKIP() << "no real PPD files: openprinting-ppds / foomatic-db-compressed-ppds missing";
  }
  fs::path dir_;
  std::vector<std::string> files_;
};

TEST_F(RealPpdTest, AgreesWithLibcupsWhereTheRulesAgree) {
  EXPECT_EQ(files_.size(), 12u);
  for (const std::string& file : files_) {
    test::PpdSummary ours = test::SummarizeOurs(file);
    test::PpdSummary libcups = test::SummarizeLibcups(file);
    ASSERT_TRUE(ours.loaded) << file;
    EXPECT_GT(ours.options, 0) << file;
    EXPECT_EQ(ours.options, libcups.options) << file;
    EXPECT_EQ(ours.sizes, libcups.sizes) << file;
    EXPECT_EQ(ours.constraints, libcups.constraints) << file;
    for (const test::PpdDifference& difference : test::Differences(ours, libcups))
      EXPECT_FALSE(difference.reason.empty()) << file << ": " << difference.detail;
  }
}

TEST_F(RealPpdTest, LongDisplayTextsKeepTheirOption) {
  std::string file = (dir_ / "ppd_openprinting_Gestetner_PS_Gestetner-DSc1220_PS.ppd").string();
  auto ppd = LoadPpd(file.c_str());
  ASSERT_NE(ppd, nullptr);
  PpdOption* userId = FindPpdOption(ppd.get(), "UserId");
  ASSERT_NE(userId, nullptr);
  // Cut at 80 characters before its hexadecimal bytes are decoded.
  EXPECT_EQ(userId->text.rfind("User Id (Up to 8 alphanumeric\n [a-z,A-Z,0-9,-./", 0), 0u) << userId->text;
  EXPECT_NE(FindPpdChoice(userId, "LoginUser"), nullptr);
}

TEST_F(RealPpdTest, LargestFileMarksAndChecksConstraints) {
  std::string file = (dir_ / "ppd_openprinting_Canon_cnprc650x1g.ppd").string();
  auto ppd = LoadPpd(file.c_str());
  ASSERT_NE(ppd, nullptr);
  EXPECT_GT(ppd->constraints.size(), 5000u);
  MarkPpdDefaults(ppd.get());
  PpdChoice* pageSize = MarkedPpdChoice(ppd.get(), "PageSize");
  ASSERT_NE(pageSize, nullptr);
  PpdSize* size = FindPpdSize(ppd.get(), nullptr);
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size->name, pageSize->name);
  EXPECT_GT(size->width, 0);
}

TEST_F(RealPpdTest, JclPrinterHeader) {
  std::string file = (dir_ / "ppd_openprinting_Brother_BR2600CN_GPL.ppd").string();
  auto ppd = LoadPpd(file.c_str());
  ASSERT_NE(ppd, nullptr);
  MarkPpdDefaults(ppd.get());
  EXPECT_EQ(MarkPpdOption(ppd.get(), "jclsleep", "2minutes", 0), 0);
  char* data = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&data, &size);
  WritePjlHeader(ppd.get(), out, 3, "bob", "/tmp/a\"b.ps");
  std::fclose(out);
  std::string header(data, size);
  std::free(data);
  EXPECT_EQ(header,
            "\x1b%-12345X@PJL JOB NAME = \"a'b.ps\" DISPLAY = \"3 bob a'b.ps\"\n"
            "@PJL SET POWERSAVE = ON\n@PJL SET TIMEOUTSLEEP = 2\n@PJL SET ECONOMODE = OFF\n"
            "@PJL ENTER LANGUAGE = POSTSCRIPT \n");
  EXPECT_EQ(ppd->jclEnd, "\x1b%-12345X@PJL EOJ \n\x1b%-12345X");
}

}  // namespace
}  // namespace orvex
