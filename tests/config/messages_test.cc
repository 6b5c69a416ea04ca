// The message catalogue: start-up binds the "orvex" domain to the package
// root's locale directory, and reports come out in the user's language.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "config/context.h"
#include "tests/config/config_fixture.h"
#include "tests/support/child_process.h"
#include "util/report.h"

namespace orvex {
namespace {

using test::ConfigTest;
using test::ReportedMessages;
using test::RunInChild;

// The tests load the configuration in a child process, so the changed environment and catalogue
// state do not reach other tests. The child's return value tells which step failed, with 0 for
// success.
class MessagesTest : public ConfigTest {};

TEST_F(MessagesTest, ReportsAreTranslatedThroughTheRootsCatalogue) {
  // Only probes whether the locale is installed; the "C" locale is restored on both paths.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
    std::setlocale(LC_ALL, "C");
    GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (localedef -i de_DE -f UTF-8 de_DE.UTF-8)";
  }
  std::setlocale(LC_ALL, "C");
  // The catalogues must be in place before the child loads the configuration.
  std::filesystem::copy(ORVEX_CATALOGUES, root_.Path("locale"), std::filesystem::copy_options::recursive);
  test::WriteFile(ConfigPath(), Document("system=\"lprng\"", ""));

  int status = RunInChild([this] {
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    SetCatalogueReady(false);
    if (!LoadConfig(context(), ConfigPath().c_str(), test::CollectReport).ok()) return 2;
    Report("Unable to locate printer '%s'", "laser");
    ReportRaw("Filter init failed (vorlep)");
    const std::vector<std::string>& messages = ReportedMessages();
    // Guards the index below, since size() - 2 would wrap around for fewer than two messages.
    if (messages.size() < 2) return 3;
    // Counts from the end, because loading may have reported messages of its own first.
    if (messages[messages.size() - 2] != "Drucker 'laser' nicht gefunden") return 4;
    return messages.back() == "Filter init failed (vorlep)" ? 0 : 5;
  });
  EXPECT_EQ(status, 0);
}

// No catalogue is copied and the locale is "C", so the text stays English while "%s" is still
// filled in.
TEST_F(MessagesTest, WithoutATranslationTheTextStays) {
  test::WriteFile(ConfigPath(), Document("system=\"lprng\"", ""));
  int status = RunInChild([this] {
    setenv("LC_ALL", "C", 1);
    SetCatalogueReady(false);
    if (!LoadConfig(context(), ConfigPath().c_str(), test::CollectReport).ok()) return 2;
    Report("Unable to locate printer '%s'", "laser");
    return ReportedMessages().back() == "Unable to locate printer 'laser'" ? 0 : 3;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace orvex
