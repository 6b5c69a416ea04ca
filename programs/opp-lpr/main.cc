// opp-lpr: the print command of orvexprint.
//
//   opp-lpr [-S bsd|lprng|cups] [-P queue] [-J title] [-o name=value]... [file...]
//
// Hands the files (standard input when there are none) to the spooler's own
// submit command with the job's options in the form that the spooler passes
// on to opp-filter: under BSD lpd a job-options file named by lpr's indent
// option (-i<id>), under LPRng lpr -Z, under CUPS lp -o. The spooler is
// -S, else ORVEX_SYSTEM, else the configuration's `system` when the caller
// may read it, else the one that answers for the queue (see
// AnsweringSpooler); when none does, the job is not handed over, for a
// guess would lose its options on another spooler. The file names follow
// "--", so none is read as an option of the submit command. Exits with the
// submit command's status, or 2 when the job could not be handed over.
// Started by itself with kWatcherMode first, it is the watcher that removes
// a job-options file once its job is done (job_options_file.h).
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "config/page_options.h"
#include "config/option_syntax.h"
#include "programs/opp-lpr/job_options_file.h"
#include "programs/opp-lpr/spooler.h"
#include "util/bounded_command.h"
#include "util/job_options_format.h"
#include "util/paths.h"

namespace {

using orvex::SpoolerSystem;
using orvex::lpr::RunCommand;

struct Request {
  // CUPS, LPRng or BSD lpd: the spoolers a job can be handed to.
  std::optional<SpoolerSystem> spooler;
  std::string queue;
  std::string title;
  std::vector<std::string> options;
  std::vector<std::string> files;
};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "opp-lpr: %s\n", message.c_str());
  std::exit(2);
}

[[noreturn]] void Usage() {
  std::fputs("usage: opp-lpr [-S bsd|lprng|cups] [-P queue] [-J title] [-o name=value]... [file...]\n",
             stderr);
  std::exit(2);
}

// A system a job can be handed to, or none.
std::optional<SpoolerSystem> Submittable(SpoolerSystem system) {
  if (system == SpoolerSystem::kBsd || system == SpoolerSystem::kLprng || system == SpoolerSystem::kCups) {
    return system;
  }
  return std::nullopt;
}

bool ParseSpooler(const char* name, std::optional<SpoolerSystem>* out) {
  *out = Submittable(orvex::ParseSpoolerSystem(name));
  return out->has_value();
}

// The `system` attribute of the configuration, when this user may read it.
std::optional<SpoolerSystem> ConfiguredSpooler() {
  const std::string path = orvex::ConfigFilePath(orvex::SystemPaths());
  if (access(path.c_str(), R_OK) != 0) return std::nullopt;
  orvex::XmlDocument doc = orvex::ReadConfigFile(path, orvex::ParserMessages::kQuiet);
  return Submittable(orvex::ConfiguredSpoolerSystem(doc.get()));
}

Request ParseArguments(int argc, char** argv) {
  Request request;
  bool spooler_given = false;
  int option;
  while ((option = getopt(argc, argv, "S:P:J:o:")) != -1) {
    switch (option) {
      case 'S':
        if (!ParseSpooler(optarg, &request.spooler)) Fail(std::string("unknown spooler: ") + optarg);
        spooler_given = true;
        break;
      case 'P': request.queue = optarg; break;
      case 'J': request.title = optarg; break;
      case 'o': request.options.push_back(optarg); break;
      default: Usage();
    }
  }
  for (int i = optind; i < argc; ++i) request.files.push_back(argv[i]);
  if (!spooler_given) {
    const char* system = std::getenv("ORVEX_SYSTEM");
    if (system) {
      if (!ParseSpooler(system, &request.spooler)) Fail(std::string("ORVEX_SYSTEM: unknown spooler: ") + system);
    } else {
      request.spooler = ConfiguredSpooler();
    }
  }
  if (request.queue.empty()) {
    const char* printer = std::getenv("PRINTER");
    request.queue = printer && *printer ? printer : "lp";
  }
  return request;
}

// The spooler that answers for `queue`, asked in this order, each command
// given a few seconds: LPRng's lpq names itself when asked for its version
// (BSD's and CUPS's refuse -V); CUPS's scheduler knows the queue (lpstat
// -p; LPRng's lpstat imitates CUPS's, so LPRng is ruled out first; CUPS
// wins over a BSD lpd that serves a queue of the same name); BSD lpd's lpq
// lists it.
std::optional<SpoolerSystem> AnsweringSpooler(const std::string& queue) {
  // What the command said, standard output and error together, when it
  // ended in time.
  auto ask = [](const std::vector<std::string>& argv) -> std::optional<orvex::CommandOutput> {
    std::optional<orvex::CommandOutput> answer =
        orvex::RunBoundedCommand(argv, orvex::lpr::kSpoolerPatience, orvex::CommandErrors::kWithOutput);
    if (!answer || !answer->status) return std::nullopt;
    return answer;
  };
  if (auto lpq = ask({"lpq", "-V", "-P" + queue}); lpq && lpq->output.find("LPRng") != std::string::npos) {
    return SpoolerSystem::kLprng;
  }
  if (auto lpstat = ask({"lpstat", "-p", queue});
      lpstat && lpstat->status->ok() && lpstat->output.starts_with("printer " + queue + " ")) {
    return SpoolerSystem::kCups;
  }
  if (auto lpq = ask({"lpq", "-P" + queue}); lpq && lpq->status->ok()) return SpoolerSystem::kBsd;
  return std::nullopt;
}

std::string Join(const std::vector<std::string>& words, char separator) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += separator;
    text += word;
  }
  return text;
}

std::string UserName() {
  const passwd* user = getpwuid(getuid());
  if (!user) Fail("the caller has no user name");
  return user->pw_name;
}

void AppendFiles(const Request& request, std::vector<std::string>* argv) {
  argv->push_back("--");
  argv->insert(argv->end(), request.files.begin(), request.files.end());
}

int SubmitBsd(const Request& request) {
  orvex::Result<std::string> bytes = orvex::FormatJobOptionsFile(Join(request.options, ' '), request.queue);
  if (!bytes.ok()) Fail(bytes.status().message());
  const std::string user = UserName();

  std::optional<std::set<long>> before = orvex::lpr::QueuedJobs(request.queue, user);
  std::optional<orvex::lpr::JobOptionsFileName> file =
      orvex::lpr::CreateJobOptionsFile(orvex::SystemPaths(), *bytes);
  if (!file) Fail(std::string("cannot create the job-options file in /tmp: ") + std::strerror(errno));

  std::vector<std::string> argv = {"lpr", "-P" + request.queue, "-i" + std::to_string(file->id)};
  if (!request.title.empty()) argv.insert(argv.end(), {"-J", request.title});
  AppendFiles(request, &argv);
  int status = RunCommand(argv);
  if (status != 0) {
    unlink(file->path.c_str());
    return status;
  }

  // The new jobs are those lpq shows now and did not show before; without
  // both listings, every job of this user on the queue counts (and an lpq
  // that did not answer before is not asked again).
  std::optional<std::set<long>> jobs;
  std::optional<std::set<long>> after;
  if (before) after = orvex::lpr::QueuedJobs(request.queue, user);
  if (before && after) {
    jobs.emplace();
    for (long job : *after) {
      if (!before->count(job)) jobs->insert(job);
    }
  }
  orvex::lpr::RemoveWhenDone({file->path, request.queue, user, jobs, std::chrono::seconds(1),
                              std::chrono::hours(24 * 7)});
  return 0;
}

int SubmitLprng(const Request& request) {
  std::vector<std::string> argv = {"lpr", "-P" + request.queue};
  if (!request.title.empty()) argv.insert(argv.end(), {"-J", request.title});
  if (!request.options.empty()) {
    // LPRng hands the options to the filter joined by commas, where a
    // comma starts an option only before name=value or a switch: an option
    // that would run into the value before it cannot go this way.
    const std::string joined = Join(request.options, ',');
    std::vector<std::string> each;
    for (const std::string& option : request.options) each.push_back(orvex::SplitOptionArgument(option));
    if (orvex::SplitOptionArgument(joined) != Join(each, ' ')) {
      Fail("under LPRng the options run into each other (each must be name=value or a switch such as "
           "raw or collate): " + joined);
    }
    argv.push_back("-Z" + joined);
  }
  AppendFiles(request, &argv);
  return RunCommand(argv);
}

int SubmitCups(const Request& request) {
  std::vector<std::string> argv = {"lp", "-d", request.queue};
  if (!request.title.empty()) argv.insert(argv.end(), {"-t", request.title});
  for (const std::string& option : request.options) argv.insert(argv.end(), {"-o", option});
  AppendFiles(request, &argv);
  return RunCommand(argv);
}

// A value that the PostScript stage refuses can never print: it is refused
// here, by the stage's own check, before the spooler has the job. Each -o
// is read as the filter reads the option string's first word: a name up to
// '=', then a value in quotes or up to white space.
void CheckStageValues(const Request& request) {
  for (const std::string& option : request.options) {
    const size_t start = option.find_first_not_of(" \t\n\v\f\r");
    const size_t equals = option.find('=');
    if (start == std::string::npos || equals == std::string::npos || equals < start) continue;
    std::string_view value = std::string_view(option).substr(equals + 1);
    if (!value.empty() && (value.front() == '\'' || value.front() == '"')) {
      value = value.substr(1, value.find(value.front(), 1) - 1);
    } else {
      value = value.substr(0, value.find_first_of(" \t\n\v\f\r"));
    }
    std::string name = option.substr(start, equals - start);
    name.erase(name.find_last_not_of(" \t\n\v\f\r") + 1);
    if (const orvex::Status refusal = orvex::CheckStageOption(name, std::string(value).c_str()); !refusal.ok()) {
      Fail(refusal.message());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], orvex::lpr::kWatcherMode) == 0) return orvex::lpr::RunWatcher(argc, argv);
  Request request = ParseArguments(argc, argv);
  CheckStageValues(request);
  if (!request.spooler) request.spooler = AnsweringSpooler(request.queue);
  if (!request.spooler) {
    Fail("no spooler answers for the queue " + request.queue +
         " (neither LPRng's lpq, CUPS's lpstat nor BSD lpd's lpq knows it); name it with -S bsd|lprng|cups "
         "or ORVEX_SYSTEM");
  }
  switch (*request.spooler) {
    case SpoolerSystem::kBsd: return SubmitBsd(request);
    case SpoolerSystem::kLprng: return SubmitLprng(request);
    case SpoolerSystem::kCups: return SubmitCups(request);
    case SpoolerSystem::kNone:
    case SpoolerSystem::kGnu:
    case SpoolerSystem::kPdq: break;
  }
  return 2;
}
