// Runs the built opp-ppd on a small PPD file.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/program_run.h"

namespace {

using orvex::test::ProgramResult;

// Runs the built opp-ppd with `args`, its standard error into its output,
// with `env` added to its environment, as `user` when not 0.
ProgramResult RunOppPpd(std::vector<std::string> args, std::map<std::string, std::string> env = {},
                        uid_t user = 0) {
  // Error messages arrive in ProgramResult::out along with normal output, which is where the
  // failure cases look for them.
  return orvex::test::RunProgram({.program = ORVEX_OPP_PPD,
                                  .args = std::move(args),
                                  .env = std::move(env),
                                  .err = orvex::test::ProgramOutput::Other(),
                                  .user = user});
}

// Gives each case a loadable description whose single constraint forbids the Envelope slot with
// duplexing.
class OppPpdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // CTest runs the cases as parallel processes: each needs its own file.
    path_ = ::testing::TempDir() + "opp-ppd-test-" + std::to_string(getpid()) + ".ppd";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the program opens it.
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
  // These two choices together violate the constraint, which the defaults None and Tray1 do not.
  ProgramResult result = RunOppPpd({path_, "Duplex=DuplexNoTumble", "InputSlot=Envelope"});
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("Model: Test Printer\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("    * DuplexNoTumble: DuplexNoTumble\n"), std::string::npos) << result.out;
  // The constraint has no choice on its Duplex side, which leaves two spaces before the slash.
  EXPECT_NE(result.out.find("Violated constraints: 1\n  Duplex  / InputSlot Envelope\n"), std::string::npos)
      << result.out;
  // The file's plain "@PJL JOB" gains a NAME, here "(none)", and the escape byte is printed as the
  // visible text \x1B.
  EXPECT_NE(result.out.find("\\x1B%-12345X@PJL JOB NAME = \"(none)\""), std::string::npos) << result.out;
}

TEST_F(OppPpdTest, Json) {
  ProgramResult result = RunOppPpd({"--json", path_});
  EXPECT_EQ(result.status, 0);
  // Searching backwards from position 0 can match at the start alone, so this tests how the output
  // begins.
  EXPECT_EQ(result.out.rfind("{\"nickName\":\"Test Printer\",\"groups\":[", 0), 0u) << result.out;
  EXPECT_NE(result.out.find("\"violatedConstraints\":[]"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\"jclHeader\":\"\\u001b%-12345X@PJL JOB NAME"), std::string::npos) << result.out;
}

// An administrator is told why a file does not load, and on which line.
TEST_F(OppPpdTest, Failures) {
  const std::string dir = ::testing::TempDir();
  const std::string header = "*PPD-Adobe: \"4.3\"\n*% a comment\n*NickName: \"Broken\"\n";
  struct Case {
    const char* name;
    std::optional<std::string> text;  // nullopt: the name alone
    std::string says;
  } cases[] = {
      {"/nonexistent/file.ppd", std::nullopt, "No such file or directory"},
      {"/dev/null", std::nullopt, "not a regular file"},
      {"not-a-ppd.ppd", "%!PS-Adobe-3.0\n", "line 1: the file does not begin with *PPD-Adobe: \"4.x\""},
      {"nested-group.ppd", header + "*OpenGroup: General\n*OpenGroup: Paper\n",
       "line 5: *OpenGroup inside a group that is still open"},
      {"one-sided-constraint.ppd", header + "*OpenUI *Duplex: PickOne\n*CloseUI: *Duplex\r\n*UIConstraints: *Duplex\n",
       "line 6: *UIConstraints needs two option keywords"},
  };
  for (const Case& c : cases) {
    std::string path = c.name;
    // Cases without text name a path that the test neither creates nor removes.
    if (c.text) {
      path = dir + "opp-ppd-" + std::to_string(getpid()) + "-" + c.name;
      std::ofstream(path) << *c.text;
    }
    ProgramResult run = RunOppPpd({path});
    if (c.text) std::filesystem::remove(path);
    EXPECT_EQ(run.status, 1) << c.name;
    // The whole output is compared, so an extra message would fail the case too.
    EXPECT_EQ(run.out, "opp-ppd: " + path + ": " + c.says + "\n");
  }
  // Wrong usage gives status 2, apart from the 1 of a file that does not load: here no file at
  // all, then an option without "=choice".
  EXPECT_EQ(RunOppPpd({}).status, 2);
  EXPECT_EQ(RunOppPpd({path_, "Duplex"}).status, 2);
}

// --update-cache settles every configured printer's PPD into the cache that
// jobs read, where the owner of the package root may write it.
TEST_F(OppPpdTest, UpdateCache) {
  namespace fs = std::filesystem;
  const fs::path base = ::testing::TempDir() + "opp-ppd-cache-" + std::to_string(getpid());
  // Starting the program as somebody else takes root, so the case that needs it is skipped for
  // other users.
  const bool root = geteuid() == 0;
  struct Case {
    const char* name;
    // "cache" is a link to a directory elsewhere.
    bool linked;
    mode_t rootMode;
    // Run as an unprivileged user who does not own the root.
    bool stranger;
    int status;
    const char* says;
  };
  // The configuration names three printers but two PPD files, since the third printer has none.
  // One of the two is not a PPD file, hence "2 PPD files, 1 that do not load".
  const Case cases[] = {
      {"the root's owner", false, 0755, false, 0, "opp-ppd: 2 PPD files, 1 that do not load; cache "},
      {"a link to a directory in /var/cache", true, 0755, false, 0, "2 PPD files"},
      {"a root writable by others", false, 0777, false, 1, "could not be written (only root or the owner of"},
      {"another user", false, 0755, true, 1, "could not be written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.stranger && !root) continue;
    // Each case starts from an empty tree; a cache left by the case before would spoil the checks
    // on whether one was written.
    fs::remove_all(base);
    fs::create_directories(base / "root");
    fs::copy_file(path_, base / "root/good.ppd");
    std::ofstream(base / "root/broken.ppd") << "not a PPD file\n";
    if (c.linked) {
      fs::create_directories(base / "var-cache");
      fs::create_symlink(base / "var-cache", base / "root/cache");
    }
    std::ofstream(base / "orvexprint.cfg")
        << "<?xml version=\"1.0\"?>\n<orvex root=\"" << (base / "root").string() << "\" system=\"lprng\">\n"
        << "<printer queue=\"a\" ppd=\"good.ppd\"/><printer queue=\"b\" ppd=\"broken.ppd\"/>\n"
        << "<printer queue=\"c\"/></orvex>\n";
    // The modes are set outright because the umask affects those of newly made files. Others need
    // to enter the base directory and read the configuration for the run as another user to get as
    // far as writing the cache.
    fs::permissions(base, fs::perms(0755));
    fs::permissions(base / "root", fs::perms(c.rootMode));
    fs::permissions(base / "orvexprint.cfg", fs::perms(0644));
    // A user of 0 leaves the account unchanged, so the owner cases run as whoever runs the tests.
    ProgramResult result = RunOppPpd({"--update-cache"}, {{"ORVEX_CONFIG", (base / "orvexprint.cfg").string()}},
                                     c.stranger ? getpwnam("nobody")->pw_uid : 0);
    EXPECT_EQ(result.status, c.status) << result.out;
    EXPECT_NE(result.out.find(c.says), std::string::npos) << result.out;

    // For the linked case the file is looked for in the link's target, which shows that the update
    // wrote through the link.
    const fs::path cache = (c.linked ? base / "var-cache" : base / "root/cache") / "ppd-verdicts";
    if (c.status == 0) {
      std::ifstream in(cache);
      std::string header;
      int entries = 0, loads = 0;
      std::getline(in, header);
      EXPECT_EQ(header, "orvexprint ppd-verdicts 1");
      // Each line after the header is one entry, and " 1 " stands in the entry of a file that
      // loads. With good.ppd and broken.ppd that makes two entries and one load.
      for (std::string entry; std::getline(in, entry); ++entries) loads += entry.find(" 1 ") != std::string::npos;
      EXPECT_EQ(entries, 2);
      EXPECT_EQ(loads, 1);
    } else {
      // A refused update must not leave even a partial cache behind.
      EXPECT_FALSE(fs::exists(cache));
    }
  }
  fs::remove_all(base);
}

}  // namespace
