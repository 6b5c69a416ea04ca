// Runs the built opp-ppd on a small PPD file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

struct Result {
  int status;
  std::string out;
};

Result RunOppPpd(const std::string& arguments) {
  std::string command = std::string(ORVEX_OPP_PPD) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  Result result{-1, ""};
  if (!pipe) return result;
  char buffer[4096];
  size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, count);
  int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

class OppPpdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // CTest runs the cases as parallel processes: each needs its own file.
    path_ = ::testing::TempDir() + "opp-ppd-test-" + std::to_string(getpid()) + ".ppd";
    std::ofstream(path_) << "*PPD-Adobe: \"4.3\"\n*NickName: \"Test Printer\"\n"
                            "*JCLBegin: \"<1B>%-12345X@PJL JOB<0A>\"\n*JCLToPSInterpreter: \"@PJL ENTER LANGUAGE=PS<0A>\"\n"
                            "*OpenUI *Duplex: PickOne\n*DefaultDuplex: None\n*Duplex None: \"n\"\n"
                            "*Duplex DuplexNoTumble: \"d\"\n*CloseUI: *Duplex\n"
                            "*OpenUI *InputSlot: PickOne\n*DefaultInputSlot: Tray1\n*InputSlot Tray1: \"1\"\n"
                            "*InputSlot Envelope: \"e\"\n*CloseUI: *InputSlot\n"
                            "*UIConstraints: *Duplex *InputSlot Envelope\n";
  }
  void TearDown() override { std::remove(path_.c_str()); }
  std::string path_;
};

TEST_F(OppPpdTest, TextShowsMarksConflictsAndHeader) {
  Result result = RunOppPpd(path_ + " Duplex=DuplexNoTumble InputSlot=Envelope");
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("Model: Test Printer\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("    * DuplexNoTumble: DuplexNoTumble\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Violated constraints: 1\n  Duplex  / InputSlot Envelope\n"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("\\x1B%-12345X@PJL JOB NAME = \"(none)\""), std::string::npos) << result.out;
}

TEST_F(OppPpdTest, Json) {
  Result result = RunOppPpd("--json " + path_);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out.rfind("{\"nickName\":\"Test Printer\",\"groups\":[", 0), 0u) << result.out;
  EXPECT_NE(result.out.find("\"violatedConstraints\":[]"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\"jclHeader\":\"\\u001b%-12345X@PJL JOB NAME"), std::string::npos) << result.out;
}

TEST_F(OppPpdTest, Failures) {
  Result missing = RunOppPpd("/nonexistent/file.ppd");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "opp-ppd: /nonexistent/file.ppd: not a readable PPD file\n");
  EXPECT_EQ(RunOppPpd("").status, 2);
  EXPECT_EQ(RunOppPpd(path_ + " Duplex").status, 2);
}

}  // namespace
