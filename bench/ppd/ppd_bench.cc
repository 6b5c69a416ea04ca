// Times LoadPpd + MarkPpdDefaults (which checks the conflicts) against
// libcups's ppdOpenFile + ppdMarkDefaults + ppdConflicts on the same files
// in one run, and prints our CPU time as a share of libcups's (CPU time,
// because the wall time of a shared machine says little):
//   largest      one large file
//   openprinting every file of one package, all together
//   foomatic     every file of another package, all together
// each as whole passes, ours and libcups's by turns, the least time of each
// side counting; and, for both packages, every file timed both ways one
// right after the other: the summed times and the median of the per-file
// shares (the small files of foomatic show the fixed cost per file).
// The goal is at most 0.35 for the totals and 0.5 for the median.
//
// usage: ppd_bench LARGEST_PPD OPENPRINTING_DIR FOOMATIC_DIR [benchmark flags]
// (scripts/ppd/extract_ppds.py extracts a package from Debian's driver
// programs under /usr/lib/cups/driver.)
#include <benchmark/benchmark.h>
#include <cups/ppd.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ppd/ppd.h"

namespace {

constexpr double kTotalGoal = 0.35;
constexpr double kMedianGoal = 0.5;

void LoadOurs(const std::string& path) {
  std::unique_ptr<orvex::PpdFile> ppd = orvex::LoadPpd(path.c_str());
  orvex::MarkPpdDefaults(ppd.get());
  benchmark::DoNotOptimize(ppd.get());
}

void LoadLibcups(const std::string& path) {
  ppd_file_t* ppd = ppdOpenFile(path.c_str());
  if (!ppd) return;
  ppdMarkDefaults(ppd);
  benchmark::DoNotOptimize(ppdConflicts(ppd));
  ppdClose(ppd);
}

double ThreadCpuSeconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The least CPU time of a few loads of `file`: the least is the load least
// disturbed by the rest of the machine.
double LeastTime(void (*load)(const std::string&), const std::string& file, int rounds) {
  double least = 1e9;
  for (int round = 0; round < rounds; ++round) {
    double start = ThreadCpuSeconds();
    load(file);
    least = std::min(least, ThreadCpuSeconds() - start);
  }
  return least;
}

// CPU time of one pass of `load` over `files`.
double PassTime(void (*load)(const std::string&), const std::vector<std::string>& files) {
  double start = ThreadCpuSeconds();
  for (const std::string& file : files) load(file);
  return ThreadCpuSeconds() - start;
}

// Whole passes over `files`, libcups's and ours by turns, so that both see
// the same machine; the least time of each side counts, being the pass
// least disturbed by the rest of the machine (and never the first, which
// finds the files' metadata cold after the previous package). Reports our
// share as the counter "total".
void PackageShare(benchmark::State& state, const std::vector<std::string>* files) {
  constexpr int kPasses = 4;
  double ours = 1e9, libcups = 1e9;
  for (auto _ : state) {
    for (int pass = 0; pass < kPasses; ++pass) {
      libcups = std::min(libcups, PassTime(LoadLibcups, *files));
      ours = std::min(ours, PassTime(LoadOurs, *files));
    }
  }
  state.counters["total"] = ours / libcups;
  state.counters["ours ms"] = ours * 1e3;
  state.counters["libcups ms"] = libcups * 1e3;
  state.counters["files"] = static_cast<double>(files->size());
}

// Each iteration times every file both ways, one right after the other, so
// that both see the same machine, and reports the median of the per-file
// shares as the counter "median" and the share of the summed times as
// "total". On a busy machine these hold better than the whole-package runs.
void PerFileShares(benchmark::State& state, const std::vector<std::string>* files) {
  std::vector<double> shares;
  double oursTotal = 0, libcupsTotal = 0;
  for (auto _ : state) {
    shares.clear();
    oursTotal = libcupsTotal = 0;
    for (const std::string& file : *files) {
      double libcups = LeastTime(LoadLibcups, file, 3);
      double ours = LeastTime(LoadOurs, file, 3);
      oursTotal += ours;
      libcupsTotal += libcups;
      if (libcups > 0) shares.push_back(ours / libcups);
    }
  }
  std::nth_element(shares.begin(), shares.begin() + static_cast<std::ptrdiff_t>(shares.size() / 2), shares.end());
  state.counters["median"] = shares.empty() ? 0 : shares[shares.size() / 2];
  state.counters["total"] = libcupsTotal > 0 ? oursTotal / libcupsTotal : 0;
  state.counters["files"] = static_cast<double>(files->size());
}

// Collects each benchmark's share counters to print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // "per-file/foomatic/iterations:1" -> "per-file/foomatic"
    for (const Run& run : runs) {
      std::string name = run.benchmark_name();
      size_t second = name.find('/', name.find('/') + 1);
      name = name.substr(0, second);
      for (const char* counter : {"median", "total"}) {
        if (auto found = run.counters.find(counter); found != run.counters.end())
          shares_[name + "/" + counter] = found->second;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio(const std::string& what) const {
    auto total = shares_.find("whole/" + what + "/total");
    if (total == shares_.end()) return;
    std::printf("%-13s ours / libcups = %.3f (goal <= %.2f)\n", what.c_str(), total->second, kTotalGoal);
  }
  void PrintShares(const std::string& what) const {
    auto total = shares_.find("per-file/" + what + "/total"), median = shares_.find("per-file/" + what + "/median");
    if (total == shares_.end() || median == shares_.end()) return;
    std::printf("%-13s ours / libcups = %.3f, file by file, summed (goal <= %.2f)\n", what.c_str(), total->second,
                kTotalGoal);
    std::printf("%-13s ours / libcups = %.3f, median per file (goal <= %.2f)\n", what.c_str(), median->second,
                kMedianGoal);
  }

 private:
  std::map<std::string, double> shares_;
};

std::vector<std::string> FilesOf(const char* directory) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s LARGEST_PPD OPENPRINTING_DIR FOOMATIC_DIR\n", argv[0]);
    return 2;
  }
  static std::vector<std::string> largest = {argv[1]};
  static std::vector<std::string> openprinting = FilesOf(argv[2]);
  static std::vector<std::string> foomatic = FilesOf(argv[3]);

  for (auto& [name, files] : {std::pair{"largest", &largest}, std::pair{"openprinting", &openprinting},
                              std::pair{"foomatic", &foomatic}}) {
    benchmark::RegisterBenchmark((std::string("whole/") + name).c_str(), PackageShare, files)
        ->Unit(benchmark::kSecond)
        ->Iterations(1);
  }
  benchmark::RegisterBenchmark("per-file/openprinting", PerFileShares, &openprinting)
      ->Unit(benchmark::kSecond)
      ->Iterations(1);
  benchmark::RegisterBenchmark("per-file/foomatic", PerFileShares, &foomatic)->Unit(benchmark::kSecond)->Iterations(1);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("largest");
  reporter.PrintRatio("openprinting");
  reporter.PrintRatio("foomatic");
  reporter.PrintShares("openprinting");
  reporter.PrintShares("foomatic");
  benchmark::Shutdown();
  return 0;
}
