/*
 * Runs the filter binary as a child process against a throwaway directory tree and collects its
 * exit status, output and error text. The constructor makes the tree, and the Configure and
 * Install methods fill it through paths relative to its root. Run then starts the filter with
 * ORVEX_CONFIG pointing into that tree, and the destructor deletes it all. Input and output travel
 * through files in the tree, so the parent neither feeds nor drains a pipe while it waits.
 */
#include "tests/filter/filter_harness.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orvex::test {
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened yields an empty string, the same as an empty file.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// The answer is computed once per process, with -1 meaning not yet asked. The file must exist
// because a bind mount needs a target, and the trial unshare runs only if the cheaper checks pass.
bool CanIsolatePrintcap() {
  static int answer = -1;
  if (answer < 0) {
    answer = geteuid() == 0 && access("/etc/printcap", F_OK) == 0 &&
             std::system("unshare --mount --propagation private true >/dev/null 2>&1") == 0;
  }
  return answer == 1;
}

FilterRoot::FilterRoot() {
  // Must be a writable array: mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/orvex-filter-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
  dir_ = pattern;
  fs::create_directories(dir_ + "/filters");
  fs::create_directories(dir_ + "/data");
  Write("printcap", "");
}

FilterRoot::~FilterRoot() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

void FilterRoot::Write(const std::string& relative, const std::string& content, int mode) const {
  std::string path = Path(relative);
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  // A stream cannot set permission bits, so scripts get their execute bit here.
  chmod(path.c_str(), static_cast<mode_t>(mode));
}

std::string FilterRoot::Read(const std::string& relative) const { return Slurp(Path(relative)); }

void FilterRoot::Configure(const std::string& system, const std::string& body,
                           const std::string& printcap) {
  Write("printcap", printcap);
  // The body goes in unescaped, so callers pass finished XML elements.
  Write("orvexprint.cfg",
        "<?xml version=\"1.0\"?>\n<orvex root=\"" + dir_ + "\" system=\"" + system + "\">\n" +
            "  <option name=\"printcap\" value=\"" + Path("printcap") + "\"/>\n" +
            "  <option name=\"lpq\" value=\"/bin/true\"/>\n" + body + "</orvex>\n");
}

void FilterRoot::InstallRealPstops() const {
  fs::copy_file(ORVEX_PSTOPS, Path("filters/pstops"), fs::copy_options::overwrite_existing);
}

void FilterRoot::InstallRecorder(const std::string& program) const {
  std::string record = Path(program + ".args");
  // Each run empties the record first, then writes one argument per line: laser and 4 become
  // "laser\n4\n". The final cat passes the job through unchanged.
  Write(program,
        "#!/bin/sh\n: > '" + record + "'\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record +
            "'; done\nexec cat\n",
        0755);
}

void FilterRoot::InstallBanners() const {
  for (const char* name : {"standard", "confidential"}) {
    fs::copy_file(std::string(ORVEX_SOURCE_DIR) + "/data/" + name, Path(std::string("data/") + name),
                  fs::copy_options::overwrite_existing);
  }
}

FilterResult FilterRoot::Run(const std::vector<std::string>& args, const std::string& input,
                             const std::map<std::string, std::string>& env,
                             const std::string& output_path) const {
  Write("run.in", input);
  std::string out_path = output_path.empty() ? Path("run.out") : output_path;
  std::string err_path = Path("run.err");

  std::vector<std::string> command;
  if (CanIsolatePrintcap()) {
    // The shell takes the printcap path as $0 and the filter command as "$@". The mount stays
    // inside the private namespace, leaving the machine's own file untouched.
    command = {"unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
               "mount --bind \"$0\" /etc/printcap && exec \"$@\"", Path("printcap")};
  }
  command.push_back(ORVEX_FILTER);
  command.insert(command.end(), args.begin(), args.end());

  pid_t child = fork();
  if (child == 0) {
    for (const char* name : {"PRINTER", "PRINTCAP_ENTRY"}) unsetenv(name);
    setenv("ORVEX_CONFIG", Path("orvexprint.cfg").c_str(), 1);
    // Applied last, so a caller can override ORVEX_CONFIG; an empty value removes the variable.
    for (const auto& [name, value] : env) {
      if (value.empty()) unsetenv(name.c_str());
      else setenv(name.c_str(), value.c_str(), 1);
    }
    int in = open(Path("run.in").c_str(), O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    for (std::string& arg : command) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  FilterResult result;
  // Death by signal 9 gives 1009, beyond any exit code.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  if (output_path.empty()) result.out = Slurp(out_path);
  result.err = Slurp(err_path);
  return result;
}

}  // namespace orvex::test
