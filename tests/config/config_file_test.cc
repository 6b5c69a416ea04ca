/*
 * Checks how the configuration file is located and parsed, and which spooler system its root
 * element selects. Most tests write a small document to a temporary directory, read it back and
 * look at the returned document or at what reached stderr. The last two guard against outside
 * input: one swaps libxml2's process-wide entity loader for a recording one, the other runs a
 * loopback HTTP server that must never be contacted.
 */
#include "config/config_file.h"

#include <libxml/parserInternals.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/temp_dir.h"

namespace orvex {
namespace {

using test::StderrCapture;
using test::TempDir;

// The whole name has to match: the prefix "cup", the longer "cupsd" and " cups" with its leading
// space all give kNone, as does the empty string.
TEST(SpoolerSystemTest, NamesAreReadWithoutRegardToCase) {
  struct Case {
    const char* name;
    SpoolerSystem system;
  } cases[] = {
      {"cups", SpoolerSystem::kCups},   {"CUPS", SpoolerSystem::kCups},   {"LPRng", SpoolerSystem::kLprng},
      {"lprng", SpoolerSystem::kLprng}, {"bsd", SpoolerSystem::kBsd},     {"BsD", SpoolerSystem::kBsd},
      {"gnu", SpoolerSystem::kGnu},     {"GNU", SpoolerSystem::kGnu},     {"pdq", SpoolerSystem::kPdq},
      {"", SpoolerSystem::kNone},       {"aix", SpoolerSystem::kNone},    {"cup", SpoolerSystem::kNone},
      {"cupsd", SpoolerSystem::kNone},  {" cups", SpoolerSystem::kNone},  {"lpr", SpoolerSystem::kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseSpoolerSystem(c.name), c.system) << '"' << c.name << '"';
}

// Sets or unsets one environment variable while it lives.
class ScopedEnv {
 public:
  // The name is kept as a pointer, so it must outlive the object; the callers pass literals. The
  // old value is copied before setenv, which may invalidate the pointer getenv returned.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  // Empty when the variable was not set at all, which differs from being set to "": the destructor
  // then unsets it instead of storing an empty value.
  std::optional<std::string> old_;
};

TEST(ConfigFileTest, PathIsTheEnvironmentsElseTheDefault) {
  SystemPaths paths;
  paths.defaultConfig = "/srv/p/etc/orvexprint.cfg";
  {
    // Unset for this block, so that a value in the developer's own environment cannot decide the
    // result.
    ScopedEnv env("ORVEX_CONFIG", nullptr);
    EXPECT_EQ(ConfigFilePath(paths), "/srv/p/etc/orvexprint.cfg");
    EXPECT_EQ(ConfigFilePath(SystemPaths()), "/etc/orvexprint.cfg");
  }
  ScopedEnv env("ORVEX_CONFIG", "/home/u/my.cfg");
  EXPECT_EQ(ConfigFilePath(paths), "/home/u/my.cfg");
}

TEST(ConfigFileTest, DocumentAndItsRootAttributes) {
  TempDir dir;
  const std::string path =
      dir.Write("orvexprint.cfg", "<?xml version=\"1.0\"?>\n<orvex root=\"/usr/lib/orvexprint\" system=\"LPRng\">"
                                  "<printer queue=\"lp\"/></orvex>\n");
  XmlDocument doc = ReadConfigFile(path, ParserMessages::kShown);
  ASSERT_NE(doc, nullptr);
  EXPECT_STREQ(RootAttribute(doc.get(), "root"), "/usr/lib/orvexprint");
  EXPECT_EQ(RootAttribute(doc.get(), "queue"), nullptr) << "only the root element's";
  EXPECT_EQ(ConfiguredSpoolerSystem(doc.get()), SpoolerSystem::kLprng);

  // A root without attributes is still a valid document: lookups give null and the system is
  // kNone. A null document gives the same answers, so callers may pass on a failed read unchecked.
  XmlDocument bare = ParseConfigText("<orvex/>");
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(RootAttribute(bare.get(), "root"), nullptr);
  EXPECT_EQ(ConfiguredSpoolerSystem(bare.get()), SpoolerSystem::kNone);
  EXPECT_EQ(RootAttribute(nullptr, "root"), nullptr);
  EXPECT_EQ(ConfiguredSpoolerSystem(nullptr), SpoolerSystem::kNone);
}

// The filter's log says what is wrong with the file; a program that only
// peeks at it says nothing.
TEST(ConfigFileTest, UnreadableDocumentIsNullAndTheParserSpeaksOnlyWhenShown) {
  TempDir dir;
  // The printer element is never closed, so the text is not well-formed. The loop pairs it with a
  // file that does not exist, covering both ways a read can fail.
  const std::string broken = dir.Write("broken.cfg", "<orvex system=\"cups\"><printer></orvex>");
  for (const std::string& path : {broken, dir.Path("missing.cfg")}) {
    StderrCapture shown;
    EXPECT_EQ(ReadConfigFile(path, ParserMessages::kShown), nullptr) << path;
    EXPECT_NE(shown.Finish(), "") << path;
    StderrCapture quiet;
    EXPECT_EQ(ReadConfigFile(path, ParserMessages::kQuiet), nullptr) << path;
    EXPECT_EQ(quiet.Finish(), "") << path;
  }
  // ParseConfigText is given no message setting here, and its parser errors do reach stderr.
  StderrCapture text;
  EXPECT_EQ(ParseConfigText("<orvex system=\"cups\"><printer></orvex>"), nullptr);
  EXPECT_NE(text.Finish(), "");
}

// What the parser asked its entity loader for, the file itself included.
std::vector<std::string>& Requested() {
  static std::vector<std::string> urls;
  return urls;
}

// The loader that was installed before the test. It must be saved before RecordingLoader goes in,
// since that calls through it for every request.
xmlExternalEntityLoader g_loader = nullptr;

// Records and then delegates, so the configuration file itself still loads. The callback has no
// user data argument, hence the globals; a null url is stored as "" because a std::string cannot
// be built from null.
xmlParserInputPtr RecordingLoader(const char* url, const char* id, xmlParserCtxtPtr context) {
  Requested().push_back(url ? url : "");
  return g_loader(url, id, context);
}

// A document that names other files (an external DTD, external entities)
// reads as itself alone: nothing it names is fetched or expanded.
TEST(ConfigFileTest, NothingTheDocumentNamesIsRead) {
  TempDir dir;
  // Each file would leave a trace if read: the DTD would default system to "bsd", and part.xml
  // would add a printer element. Nothing refers to the entity that params.ent declares, so only
  // the request list can reveal that one.
  dir.Write("orvex.dtd", "<!ATTLIST orvex system CDATA \"bsd\">\n");
  dir.Write("part.xml", "<printer queue=\"smuggled\"/>");
  dir.Write("params.ent", "<!ENTITY smuggled \"yes\">");
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"an external DTD", "<!DOCTYPE orvex SYSTEM \"orvex.dtd\">\n<orvex root=\"/r\"/>\n"},
      {"an external entity in the content",
       "<!DOCTYPE orvex [<!ENTITY part SYSTEM \"part.xml\">]>\n<orvex root=\"/r\">&part;</orvex>\n"},
      {"an external parameter entity",
       "<!DOCTYPE orvex [<!ENTITY % params SYSTEM \"params.ent\"> %params;]>\n<orvex root=\"/r\"/>\n"},
  };
  g_loader = xmlGetExternalEntityLoader();
  xmlSetExternalEntityLoader(RecordingLoader);
  for (const Case& c : cases) {
    const std::string path = dir.Write("orvexprint.cfg", c.text);
    // The list is shared by all cases, so each starts from empty.
    Requested().clear();
    XmlDocument doc = ReadConfigFile(path, ParserMessages::kQuiet);
    ASSERT_NE(doc, nullptr) << c.what;
    // Exactly one request, for the file itself; a second entry would be something the document
    // named.
    EXPECT_EQ(Requested(), std::vector<std::string>{path}) << c.what;
    EXPECT_EQ(ConfiguredSpoolerSystem(doc.get()), SpoolerSystem::kNone) << c.what;
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    // An unexpanded reference may remain as a node of another type, which is fine; only an element
    // child fails. An empty root has no children and skips the loop.
    for (const xmlNode* child = root->children; child; child = child->next) {
      EXPECT_NE(child->type, XML_ELEMENT_NODE) << c.what << ": the entity's element is in the document";
    }
  }
  // The loader is global to the process, so later tests would otherwise go on recording.
  xmlSetExternalEntityLoader(g_loader);
}

// ORVEX_CONFIG naming a URL does not make start-up ask another host.
TEST(ConfigFileTest, NoDocumentComesFromTheNetwork) {
  test::LoopbackListener server = test::ListenOnLoopback(4);
  ASSERT_GE(server.fd, 0);
  // Both flags cross between the test and the server thread, so they are atomic.
  std::atomic<bool> stop = false;
  std::atomic<bool> reached = false;
  // Serves a well-formed document to whoever connects, until told to stop.
  std::thread serve([&] {
    while (!stop) {
      pollfd ready = {server.fd, POLLIN, 0};
      // The 50 ms timeout lets the loop notice stop even when nobody connects, which is the
      // expected case.
      if (poll(&ready, 1, 50) != 1) continue;
      const int client = accept(server.fd, nullptr, nullptr);
      if (client < 0) continue;
      // Set before any reading, so a bare connection already counts.
      reached = true;
      char request[4096];
      (void)!read(client, request, sizeof request);
      const std::string reply =
          "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n<orvex root=\"/r\" system=\"cups\"/>\n";
      (void)!write(client, reply.data(), reply.size());
      close(client);
    }
  });
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/orvexprint.cfg";
  XmlDocument doc = ReadConfigFile(url, ParserMessages::kQuiet);
  // The order matters: stop ends the loop, join waits for the thread to leave the socket, and only
  // then is the descriptor closed and the result checked.
  stop = true;
  serve.join();
  close(server.fd);
  // The server's reply is a well-formed document, so null here cannot be blamed on bad content.
  EXPECT_EQ(doc, nullptr);
  EXPECT_FALSE(reached);
}

}  // namespace
}  // namespace orvex
