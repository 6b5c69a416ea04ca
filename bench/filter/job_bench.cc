// Whole-job costs of opp-filter, each as a ratio against a reference run
// side by side in the same process, alternating runs so that a busy machine
// weighs on both alike.
//
// usage: job_bench BUILD_DIR printers PPD_DIR [RUNS]
//          a 4 KiB raw job on servers of 1, 10, 100 and 1000 printers (the
//          largest PPDs of PPD_DIR, the job's printer the largest of all):
//          median wall time and peak memory against the one-printer server,
//          with and without ORVEX_LOAD_EVERY_PPD (the full start-up)
//        job_bench BUILD_DIR startup [RUNS]
//          a 4 KiB raw job on a one-printer LPRng and BSD server (the
//          package's example PPD) against `cat`, both started from /bin/sh,
//          and the shared libraries the LPRng job loads
//        job_bench BUILD_DIR copy [MIB] [RUNS]
//          a raw job of MIB MiB (512) through the filter into a pipe
//          against `cat | cat`
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Sample {
  double seconds = 0;
  long peakKib = 0;
};

// Runs `script` under /bin/sh with `env` added; exits on failure.
Sample RunShell(const std::string& script, const std::vector<std::string>& env) {
  std::vector<std::string> vars(env);
  for (char** e = environ; *e; ++e) vars.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), envp.data()) != 0) {
    std::perror("posix_spawn");
    std::exit(1);
  }
  int status;
  struct rusage usage;
  wait4(pid, &status, 0, &usage);
  Sample sample;
  sample.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  sample.peakKib = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "failed (%d): %s\n", status, script.c_str());
    std::exit(1);
  }
  return sample;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Series {
  std::string script;
  std::vector<std::string> env;
  std::vector<double> seconds;
  std::vector<double> peaks;
  double medianSeconds() const { return Median(seconds); }
  double medianPeak() const { return Median(peaks); }
};

void RunAlternating(std::vector<Series*> series, int runs) {
  for (Series* s : series) RunShell(s->script, s->env);  // warm-up: caches, page cache
  for (int run = 0; run < runs; ++run) {
    for (Series* s : series) {
      Sample sample = RunShell(s->script, s->env);
      s->seconds.push_back(sample.seconds);
      s->peaks.push_back(static_cast<double>(sample.peakKib));
    }
  }
}

// A package root at `dir` for an LPRng (or `system`) server without a
// daemon, with one printer per PPD; the job's printer is "p0".
void WriteRoot(const fs::path& dir, const std::vector<fs::path>& ppds, const std::string& system = "lprng") {
  fs::create_directories(dir);
  std::ofstream printcap(dir / "printcap");
  std::ofstream config(dir / "orvexprint.cfg");
  config << "<?xml version=\"1.0\"?>\n<orvex root=\"" << dir.string() << "\" system=\"" << system << "\">\n"
         << "  <option name=\"printcap\" value=\"" << (dir / "printcap").string() << "\"/>\n"
         << "  <option name=\"lpq\" value=\"/bin/true\"/>\n";
  for (size_t i = 0; i < ppds.size(); ++i) {
    printcap << "p" << i << ":lp=/dev/null:\n";
    config << "  <printer queue=\"p" << i << "\" ppd=\"" << ppds[i].string() << "\"/>\n";
  }
  config << "</orvex>\n";
}

std::string FilterCommand(const std::string& build, const fs::path& root) {
  return "ORVEX_CONFIG=" + (root / "orvexprint.cfg").string() + " " + build + "/filter/opp-filter -Pp0 -Zraw";
}

int Printers(const std::string& build, const fs::path& work, const std::string& ppd_dir, int runs) {
  std::vector<std::pair<uintmax_t, fs::path>> sized;
  for (const auto& file : fs::directory_iterator(ppd_dir)) {
    if (file.is_regular_file()) sized.emplace_back(file.file_size(), file.path());
  }
  std::sort(sized.begin(), sized.end(), std::greater<>());
  const std::string job = (work / "job").string();
  std::ofstream(job) << std::string(4096, 'x');

  const size_t counts[] = {1, 10, 100, 1000};
  std::vector<Series> lazy, full;
  for (size_t count : counts) {
    std::vector<fs::path> ppds;
    for (size_t i = 0; i < count && i < sized.size(); ++i) ppds.push_back(sized[i].second);
    fs::path root = work / ("printers-" + std::to_string(count));
    WriteRoot(root, ppds);
    std::string script = FilterCommand(build, root) + " < " + job + " > /dev/null";
    lazy.push_back({script, {}, {}, {}});
    full.push_back({script, {"ORVEX_LOAD_EVERY_PPD=1"}, {}, {}});
  }
  std::vector<Series*> all;
  for (Series& s : lazy) all.push_back(&s);
  for (Series& s : full) all.push_back(&s);
  RunAlternating(all, runs);

  std::printf("4 KiB raw job, median of %d runs; ratios against the one-printer server\n", runs);
  std::printf("%9s | %10s %10s %7s %7s | %10s %10s %7s %7s\n", "printers", "wall ms", "peak MiB", "time x",
              "mem x", "full ms", "full MiB", "time x", "mem x");
  for (size_t i = 0; i < lazy.size(); ++i) {
    std::printf("%9zu | %10.1f %10.1f %7.2f %7.2f | %10.1f %10.1f %7.2f %7.2f\n", counts[i],
                lazy[i].medianSeconds() * 1e3, lazy[i].medianPeak() / 1024,
                lazy[i].medianSeconds() / lazy[0].medianSeconds(), lazy[i].medianPeak() / lazy[0].medianPeak(),
                full[i].medianSeconds() * 1e3, full[i].medianPeak() / 1024,
                full[i].medianSeconds() / full[0].medianSeconds(), full[i].medianPeak() / full[0].medianPeak());
  }
  std::printf("goal: 100 printers <= 1.30x time, <= 1.50x memory\n");
  return 0;
}

// The shared objects a run of `script` loads, as the dynamic loader's
// trace names them, one line.
std::string LoadedLibraries(const std::string& script, const fs::path& work) {
  const std::string trace = (work / "loader-trace").string();
  RunShell("LD_DEBUG=libs " + script + " 2> " + trace, {});
  std::ifstream in(trace);
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);) {
    const std::string marker = "calling init: ";
    size_t at = line.find(marker);
    if (at == std::string::npos) continue;
    std::string name = fs::path(line.substr(at + marker.size())).filename().string();
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  fs::remove(trace);
  std::string joined = std::to_string(names.size()) + ":";
  for (const std::string& name : names) joined += " " + name;
  return joined;
}

int Startup(const std::string& build, const fs::path& work, int runs) {
  const std::string job = (work / "job").string();
  std::ofstream(job) << std::string(4096, 'x');
  const fs::path ppd = fs::path(ORVEX_SOURCE_DIR) / "examples/orvex-laser.ppd";
  fs::path lprng = work / "startup-lprng", bsd = work / "startup-bsd";
  WriteRoot(lprng, {ppd}, "lprng");
  WriteRoot(bsd, {ppd}, "bsd");
  Series lprngJob{FilterCommand(build, lprng) + " < " + job + " > /dev/null", {}, {}, {}};
  Series bsdJob{FilterCommand(build, bsd) + " < " + job + " > /dev/null", {}, {}, {}};
  Series cat{"cat < " + job + " > /dev/null", {}, {}, {}};
  RunAlternating({&lprngJob, &bsdJob, &cat}, runs);
  std::printf("4 KiB raw job on a one-printer server, median of %d runs (goal <= 3x cat)\n", runs);
  std::printf("  cat               %7.2f ms\n", cat.medianSeconds() * 1e3);
  for (const auto& [name, series] : {std::pair{"opp-filter LPRng", &lprngJob}, std::pair{"opp-filter BSD", &bsdJob}}) {
    std::printf("  %-17s %7.2f ms  %5.2fx\n", name, series->medianSeconds() * 1e3,
                series->medianSeconds() / cat.medianSeconds());
  }
  std::printf("libraries the LPRng job loads, %s\n", LoadedLibraries(lprngJob.script, work).c_str());
  return 0;
}

int Copy(const std::string& build, const fs::path& work, int mib, int runs) {
  const std::string job = (work / "job").string();
  RunShell("head -c " + std::to_string(mib) + "M /dev/urandom > " + job, {});
  fs::path root = work / "copy";
  WriteRoot(root, {root / "none.ppd"});
  Series filter{FilterCommand(build, root) + " < " + job + " | cat > /dev/null", {}, {}, {}};
  Series cat{"cat < " + job + " | cat > /dev/null", {}, {}, {}};
  RunAlternating({&filter, &cat}, runs);
  double f = filter.medianSeconds(), c = cat.medianSeconds();
  std::printf("%d MiB raw job into a pipe, median of %d runs: opp-filter %.0f MiB/s, cat | cat %.0f MiB/s: %.2fx (goal >= 0.9x)\n",
              mib, runs, mib / f, mib / c, c / f);
  return 0;
}

}  // namespace

// The machine's /etc/printcap would add its queues to every server here,
// and under BSD an lpq run for each. As root the benchmark runs in a
// private mount namespace with an empty printcap bound over it, as the
// tests do; otherwise it says so.
void HideSystemPrintcap(char** argv) {
  if (std::getenv("ORVEX_BENCH_PRIVATE") || access("/etc/printcap", F_OK) != 0) return;
  if (geteuid() != 0) {
    std::fprintf(stderr, "note: not root, so /etc/printcap's queues are part of every server\n");
    return;
  }
  char empty[] = "/tmp/orvex-job-bench-printcap-XXXXXX";
  int fd = mkstemp(empty);
  if (fd < 0) return;
  close(fd);
  chmod(empty, 0644);
  setenv("ORVEX_BENCH_PRIVATE", "1", 1);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::vector<char*> args = {const_cast<char*>("unshare"), const_cast<char*>("--mount"),
                             const_cast<char*>("--propagation"), const_cast<char*>("private"),
                             const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                             const_cast<char*>("mount --bind \"$0\" /etc/printcap && rm -f \"$0\" && exec \"$@\""),
                             empty, self.data()};
  for (char** arg = argv + 1; *arg; ++arg) args.push_back(*arg);
  args.push_back(nullptr);
  execvp("unshare", args.data());
  std::perror("unshare");
  unlink(empty);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: job_bench BUILD_DIR printers PPD_DIR [RUNS] | startup [RUNS] | copy [MIB] [RUNS]\n");
    return 2;
  }
  HideSystemPrintcap(argv);
  const std::string build = fs::absolute(argv[1]).string();
  const std::string mode = argv[2];
  char pattern[] = "/tmp/orvex-job-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const fs::path work = pattern;
  int status = 2;
  if (mode == "printers" && argc >= 4) {
    status = Printers(build, work, argv[3], argc > 4 ? std::atoi(argv[4]) : 11);
  } else if (mode == "startup") {
    status = Startup(build, work, argc > 3 ? std::atoi(argv[3]) : 51);
  } else if (mode == "copy") {
    status = Copy(build, work, argc > 3 ? std::atoi(argv[3]) : 512, argc > 4 ? std::atoi(argv[4]) : 7);
  }
  fs::remove_all(work);
  return status;
}
