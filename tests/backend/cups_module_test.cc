#include "backend/cups_module.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "backend/backend.h"
#include "tests/support/report_capture.h"
#include "tests/support/temp_dir.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;

// A backends/ directory whose orvex-cups.so is `module` (a link to it, or
// nothing when empty).
class ModuleDir {
 public:
  explicit ModuleDir(const std::string& module) {
    // The link carries the file name the loader looks for, whatever the module itself is called.
    if (!module.empty()) fs::create_symlink(module, dir_.Path(kCupsModuleFile));
  }
  SystemPaths Paths() const {
    SystemPaths paths;
    paths.backendModules = dir_.path();
    return paths;
  }
  const test::TempDir& dir() const { return dir_; }

 private:
  test::TempDir dir_;
};

TEST(CupsModuleTest, TheBuiltModuleIsTheCupsBackend) {
  ModuleDir modules(ORVEX_CUPS_MODULE);
  // Installed before Select so that a message from loading would be caught too.
  test::ReportCapture reports;
  std::unique_ptr<SpoolerBackEnd> backend = SpoolerBackEnd::Select(kCupsBackEnd, modules.Paths());
  ASSERT_NE(backend, nullptr);
  EXPECT_EQ(backend->id(), kCupsBackEnd);
  EXPECT_STREQ(backend->descriptor().name, "CUPS v1.1");
  // Before Init the CUPS backend knows no queue and asks no server.
  EXPECT_EQ(backend->FindQueue("lp"), nullptr);
  EXPECT_STREQ(backend->GetQueueName(nullptr), "");
  EXPECT_EQ(backend->Release(), 1);
  EXPECT_TRUE(reports.messages().empty()) << reports.All();
}

TEST(CupsModuleTest, EveryOperationReachesTheModulesBackend) {
  ModuleDir modules(ORVEX_STAND_IN_MODULE);
  std::unique_ptr<SpoolerBackEnd> backend = SpoolerBackEnd::Select(kCupsBackEnd, modules.Paths());
  ASSERT_NE(backend, nullptr);
  EXPECT_STREQ(backend->descriptor().name, "CUPS v1.1");
  EXPECT_EQ(backend->Init(), 5);
  backend->SetOption("port", "631");
  EXPECT_STREQ(backend->GetQueueName(nullptr), "port=631");
  QueueRecord* record = backend->FindQueue("stand-in");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(backend->FindQueue("lp"), nullptr);
  EXPECT_EQ(backend->CompareQueueName(record, "stand-in"), 0);
  EXPECT_EQ(backend->CompareQueueName(record, "lp"), 3);
  EXPECT_STREQ(backend->GetQueueName(record), "stand-in");
  EXPECT_EQ(backend->Release(), 9);
  EXPECT_EQ(backend->Release(), 0);
}

TEST(CupsModuleTest, AModuleThatIsNotTheCupsBackendSelectsNothingAndSaysWhy) {
  struct Case {
    const char* what;
    std::string module;    // linked as orvex-cups.so; "" none
    std::string content;   // written as orvex-cups.so instead, when set
    const char* reason;
  } cases[] = {
      {"missing", "", "", "No such file or directory"},
      {"not an object", "", "#!/bin/sh\n", "orvex-cups.so"},
      {"no entry", ORVEX_NO_ENTRY_MODULE, "", "orvex_backend_descriptor"},
      {"another system's", ORVEX_OTHER_SYSTEM_MODULE, "", "orvex-cups.so is not a CUPS backend module"},
  };
  for (const Case& c : cases) {
    ModuleDir modules(c.module);
    // The cases with content have no module, so no link exists and the text lands in a plain file
    // of its own.
    if (!c.content.empty()) modules.dir().Write(kCupsModuleFile, c.content);
    test::ReportCapture reports;
    EXPECT_EQ(SpoolerBackEnd::Select(kCupsBackEnd, modules.Paths()), nullptr) << c.what;
    ASSERT_EQ(reports.messages().size(), 1u) << c.what << "\n" << reports.All();
    const std::string& message = reports.messages()[0];
    // Searching backwards from position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(message.rfind("Could not load the CUPS backend: ", 0), 0u) << c.what << ": " << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << c.what << ": " << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << c.what << ": one line: " << message;
  }
}

}  // namespace
}  // namespace orvex
