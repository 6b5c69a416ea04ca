// Times LoadPpd + MarkPpdDefaults against libcups's ppdOpenFile +
// ppdMarkDefaults + ppdConflicts on the same files in one run, and prints
// our CPU time as a share of libcups's (CPU time, because the wall time of
// a shared machine says little). The goal is at most 0.5.
//
// usage: ppd_bench LARGEST_PPD PACKAGE_DIRECTORY [benchmark flags]
// (scripts/ppd/extract_ppds.py extracts a package from Debian's
// driver programs under /usr/lib/cups/driver.)
#include <benchmark/benchmark.h>
#include <cups/ppd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ppd/ppd.h"

namespace {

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

void Run(benchmark::State& state, void (*load)(const std::string&), const std::vector<std::string>* files) {
  for (auto _ : state) {
    for (const std::string& file : *files) load(file);
  }
  state.counters["files"] = static_cast<double>(files->size());
}

// Collects each benchmark's real time per iteration to print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // "ours/package/iterations:2" -> "ours/package"
    for (const Run& run : runs) {
      std::string name = run.benchmark_name();
      size_t second = name.find('/', name.find('/') + 1);
      times_[name.substr(0, second)] = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio(const std::string& what) const {
    auto ours = times_.find("ours/" + what), libcups = times_.find("libcups/" + what);
    if (ours == times_.end() || libcups == times_.end()) return;
    std::printf("%-8s ours / libcups = %.3f (goal <= 0.5)\n", what.c_str(), ours->second / libcups->second);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s LARGEST_PPD PACKAGE_DIRECTORY\n", argv[0]);
    return 2;
  }
  static std::vector<std::string> largest = {argv[1]};
  static std::vector<std::string> package;
  for (const auto& entry : std::filesystem::directory_iterator(argv[2]))
    if (entry.is_regular_file()) package.push_back(entry.path().string());
  std::sort(package.begin(), package.end());

  benchmark::RegisterBenchmark("ours/largest", Run, LoadOurs, &largest)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("libcups/largest", Run, LoadLibcups, &largest)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ours/package", Run, LoadOurs, &package)->Unit(benchmark::kSecond)->Iterations(2);
  benchmark::RegisterBenchmark("libcups/package", Run, LoadLibcups, &package)->Unit(benchmark::kSecond)->Iterations(2);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("largest");
  reporter.PrintRatio("package");
  benchmark::Shutdown();
  return 0;
}
