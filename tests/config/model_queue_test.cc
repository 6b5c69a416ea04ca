// Start-up that builds only the job's printer's model against the full
// start-up that builds every model: over a configuration of real PPDs and
// broken ones, both must report the same warnings in the same order, leave
// the job's printer with the same marks, conflicts, queue options and
// printer-bound code, and write back the same configuration. Also the
// verdict cache's trust rules, damage and staleness.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "config/context.h"
#include "config/document.h"
#include "config/job_options.h"
#include "ppd/ppd.h"
#include "tests/config/config_fixture.h"
#include "tests/support/temp_dir.h"

namespace orvex {
namespace {

using test::ConfigTest;
using test::ReadFile;
using test::ReportedMessages;
using test::WriteFile;

// What a job can observe of start-up and of its printer.
struct JobView {
  std::vector<std::string> messages;
  std::string printer;
  std::string savedConfig;

  bool operator==(const JobView&) const = default;
};

void PrintTo(const JobView& view, std::ostream* out) {
  for (const std::string& message : view.messages) *out << message << "\n";
  *out << view.printer << view.savedConfig.size() << " bytes written back\n";
}

std::string WrittenBy(const std::function<void(FILE*)>& write) {
  char* text = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&text, &size);
  write(stream);
  std::fclose(stream);
  std::string result(text, size);
  std::free(text);
  return result;
}

std::string DescribePrinter(PrinterEntry* entry) {
  if (!entry) return "no printer";
  std::string text = entry->queue + " " + entry->ppdPath + "\n";
  for (const OptionEntry& option : entry->queueRecord->options) {
    text += "queue option " + option.name + "=" + option.value.value_or("") + "\n";
  }
  PpdFile* ppd = entry->ppd.get();
  if (!ppd) return text + "no model\n";
  for (const PpdGroup& group : ppd->groups) {
    for (const PpdOption& option : group.options) {
      text += option.keyword + (option.conflicted ? " conflicted:" : ":");
      for (const PpdChoice& choice : option.choices) {
        if (choice.marked) text += " " + choice.name;
      }
      text += "\n";
    }
  }
  for (const PpdSize& size : ppd->sizes) {
    if (size.marked) text += "size " + size.name + "\n";
  }
  for (const PpdConstraint* c : ViolatedPpdConstraints(ppd)) {
    text += "violated " + c->option1 + " " + c->choice1 + " " + c->option2 + " " + c->choice2 + "\n";
  }
  text += WrittenBy([&](FILE* out) { WritePjlHeader(ppd, out, 7, "alice", "job"); });
  for (PpdSection section : {PpdSection::AnySetup, PpdSection::DocumentSetup, PpdSection::ExitServer,
                             PpdSection::JCLSetup, PpdSection::PageSetup, PpdSection::Prolog}) {
    text += WrittenBy([&](FILE* out) { EmitFeatures(ppd, out, section); });
  }
  return text;
}

std::vector<std::string> SortedFiles(const std::string& dir) {
  std::vector<std::string> files;
  if (DIR* listing = opendir(dir.c_str())) {
    while (struct dirent* entry = readdir(listing)) {
      if (entry->d_name[0] != '.') files.push_back(dir + "/" + entry->d_name);
    }
    closedir(listing);
  }
  std::sort(files.begin(), files.end());
  return files;
}

uint64_t Fnv1a(const std::string& bytes) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

class ModelQueueTest : public ConfigTest {
 protected:
  // Up to `real` of the extracted real PPDs, the broken files, and printers
  // on every kind of PPD path.
  void Configure(size_t real) {
    const char* dir = std::getenv("ORVEX_REAL_PPD_DIR");
    std::vector<std::string> ppds = dir ? SortedFiles(dir) : std::vector<std::string>();
    if (ppds.size() > real) ppds.resize(real);
    std::string first_half;
    if (!ppds.empty()) {
      first_half = ReadFile(ppds.front());
      first_half.resize(first_half.size() / 2);
    }
    root_.Write("broken-version.ppd", "*PPD-Adobe: \"3.0\"\n*OpenUI *PageSize: PickOne\n");
    root_.Write("broken-empty.ppd", "");
    root_.Write("broken-half.ppd", first_half);
    root_.Write("broken-quote.ppd", "*PPD-Adobe: \"4.3\"\n*NickName: \"never closed\n");
    mkdir(root_.Path("a-directory.ppd").c_str(), 0755);
    size_t placed = 0;
    for (const char* broken : {"broken-version.ppd", "broken-empty.ppd", "broken-half.ppd",
                               "broken-quote.ppd", "a-directory.ppd", "missing.ppd", "/nonexistent/x.ppd",
                               "/dev/zero"}) {
      ppds.insert(ppds.begin() + static_cast<long>(std::min<size_t>(ppds.size(), 3 * placed++)), broken);
    }
    body_.clear();
    for (size_t i = 0; i < ppds.size(); ++i) {
      const std::string queue = "q" + std::to_string(i);
      backend_.Know(queue, {queue + "-alias"});
      body_ += "<printer queue=\"" + queue + "\" ppd=\"" + ppds[i] + "\">" +
               "<option name=\"media\" value=\"A4\"/><option name=\"Duplex\" value=\"DuplexNoTumble\"/>"
               "<option name=\"job-sheets\" value=\"none\"/></printer>\n";
    }
    // A second element on q1's queue record, a printer without a PPD and one
    // the spooler does not know (which makes start-up write the file back).
    body_ += "<printer queue=\"q1-alias\" ppd=\"" + ppds[1] +
             "\"><option name=\"resolution\" value=\"600dpi\"/><option name=\"tray\" value=\"2\"/></printer>\n"
             "<printer queue=\"q2\"/>\n<printer queue=\"gone\" ppd=\"" + ppds[0] + "\"/>\n";
    count_ = ppds.size();
  }

  // One job's start-up: modelQueue unset is the full start-up.
  JobView Run(const std::optional<std::string>& modelQueue, const std::string& job) {
    Reset();
    ReportedMessages().clear();
    context().modelQueue = modelQueue;
    JobView view;
    if (!Load("system=\"lprng\"", body_).ok()) return view;
    PrinterEntry* entry = FindPrinter(context(), job.c_str());
    ParseOptionString(context().jobOptionText, entry, "PageSize=Letter InputSlot=Manual nobanner");
    if (entry) MarkStandardOptions(*entry);
    view.printer = DescribePrinter(entry);
    CloseContext(context());
    view.messages = ReportedMessages();
    view.savedConfig = ReadFile(ConfigPath());
    return view;
  }

  std::string CachePath() const { return root_.Path("cache/ppd-verdicts"); }

  std::string body_;
  size_t count_ = 0;
};

TEST_F(ModelQueueTest, OnlyTheJobsModelAndTheSameJob) {
  Configure(300);
  if (count_ < 20) GTEST_SKIP() << "needs the extracted real PPDs (ORVEX_REAL_PPD_DIR)";
  const std::vector<std::string> jobs = {"q0", "q1", "q1-alias", "q2", "q4", "q9",
                                         "q" + std::to_string(count_ - 1), "gone", "nosuch"};
  for (const std::string& job : jobs) {
    SCOPED_TRACE("job on " + job);
    const JobView full = Run(std::nullopt, job);
    ASSERT_GE(full.messages.size(), 7u);
    ASSERT_LT(full.messages.size(), count_ / 2) << "most real PPDs must load";
    // Cold cache, warm cache, and a start-up that guessed another queue, so
    // that FindPrinter builds the model later.
    EXPECT_EQ(Run(job, job), full);
    EXPECT_EQ(Run(job, job), full);
    EXPECT_EQ(Run(std::string("q3"), job), full);
  }
  // Fast start-ups keep no model but the job's.
  Reset();
  context().modelQueue = "q5";
  ASSERT_TRUE(Load("system=\"lprng\"", body_).ok());
  for (PrinterEntry& entry : context().printers) {
    EXPECT_EQ(entry.ppd != nullptr, entry.queue == "q5") << entry.queue;
  }
  CloseContext(context());
}

TEST_F(ModelQueueTest, DamagedOrStaleCacheFallsBackToTheFullRead) {
  Configure(40);
  if (count_ < 20) GTEST_SKIP() << "needs the extracted real PPDs (ORVEX_REAL_PPD_DIR)";
  const JobView full = Run(std::nullopt, "q0");
  EXPECT_EQ(Run(std::string("q0"), "q0"), full);
  std::string cache = ReadFile(CachePath());
  ASSERT_FALSE(cache.empty());

  // Every byte of a line body flipped in turn would be slow; flip the
  // verdict of every entry and break every checksum instead.
  std::string flipped = cache;
  for (size_t at = flipped.find(" 1 "); at != std::string::npos; at = flipped.find(" 1 ", at + 3)) {
    flipped[at + 1] = '0';
  }
  for (const std::string& damaged : {flipped, cache.substr(0, cache.size() / 2), std::string("garbage\n")}) {
    WriteFile(CachePath(), damaged, 0644);
    EXPECT_EQ(Run(std::string("q0"), "q0"), full);
  }

  // A broken PPD mended in place, its size and times but the status change
  // kept: the cache must notice.
  const std::string version = root_.Path("broken-version.ppd");
  const std::string mended = "*PPD-Adobe: \"4.0\"\n*%" + std::string(24, 'x') + "\n";
  ASSERT_EQ(ReadFile(version).size(), mended.size());
  struct stat before;
  ASSERT_EQ(stat(version.c_str(), &before), 0);
  WriteFile(version, mended, 0644);
  struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, version.c_str(), times, 0), 0);
  const JobView mendedFull = Run(std::nullopt, "q0");
  ASSERT_NE(mendedFull.messages, full.messages) << "the mended file must change the warnings";
  EXPECT_EQ(Run(std::string("q0"), "q0"), mendedFull);
}

// A verdict that says a broken PPD loads, with a valid checksum: honoured
// only where the owner of the package could have written it.
TEST_F(ModelQueueTest, PlantedVerdictsCountOnlyFromTheOwner) {
  root_.Write("broken.ppd", "*PPD-Adobe: \"3.0\"\n");
  backend_.Know("lp");
  backend_.Know("job");
  body_ = "<printer queue=\"lp\" ppd=\"" + root_.Path("broken.ppd") + "\"/>\n<printer queue=\"job\"/>\n";
  // The job's options, with no PPD for the printer job, reach nothing.
  const std::vector<std::string> warned = {
      "Warning: Unable to load PPD file for printer lp", "Warning: Unable to load PPD file for printer job",
      "Job options known neither to the package nor to the printer's PPD, without effect: PageSize, InputSlot, banner"};
  ASSERT_EQ(Run(std::string("job"), "job").messages, warned);

  std::string cache = ReadFile(CachePath());
  size_t verdict = cache.find(" 0 ");
  ASSERT_NE(verdict, std::string::npos) << cache;
  size_t line = cache.rfind('\n', verdict) + 1;
  std::string body = cache.substr(line, verdict - line) + " 1";
  char sum[20];
  std::snprintf(sum, sizeof sum, " %016" PRIx64 "\n", Fnv1a(body));
  const std::string planted = cache.substr(0, line) + body + sum;

  struct Case {
    const char* name;
    mode_t fileMode;
    mode_t dirMode;
    bool link;
    bool honoured;
    // "cache" is a link to the directory that holds the file, as in the
    // installed package.
    bool dirLink = false;
  };
  const Case cases[] = {
      {"owner's own file", 0644, 0755, false, true},
      {"group-writable file", 0664, 0755, false, false},
      {"world-writable file", 0646, 0755, false, false},
      {"world-writable directory", 0644, 0777, false, false},
      {"symbolic link", 0644, 0755, true, false},
      {"directory reached through a link", 0644, 0755, false, true, true},
      {"world-writable directory reached through a link", 0644, 0777, false, false, true},
  };
  const std::string cacheDir = root_.Path("cache");
  const std::string linkedDir = root_.Path("var-cache");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(cacheDir);
    std::filesystem::remove_all(linkedDir);
    const std::string dir = c.dirLink ? linkedDir : cacheDir;
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    if (c.dirLink) {
      ASSERT_EQ(symlink(linkedDir.c_str(), cacheDir.c_str()), 0);
    }
    std::string target = c.link ? root_.Path("elsewhere") : CachePath();
    WriteFile(target, planted, c.fileMode);
    if (c.link) {
      ASSERT_EQ(symlink(target.c_str(), CachePath().c_str()), 0);
    }
    chmod(dir.c_str(), c.dirMode);
    std::vector<std::string> messages = Run(std::string("job"), "job").messages;
    EXPECT_EQ(messages.size(), c.honoured ? 2u : 3u);
    chmod(dir.c_str(), 0755);
  }
}

}  // namespace
}  // namespace orvex
