// ppd_compare: runs this reader and libcups's over PPD files and prints how
// many load and agree, and how many files show each kind of difference,
// grouped by its known reason.
//
// usage: ppd_compare [-v] FILE|DIRECTORY...   (-v prints every difference)
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/ppd/libcups_compare.h"

namespace {

// "groups 4 vs 5" -> "groups"; "load: ours fails" stays whole.
std::string Kind(const orvex::test::PpdDifference& difference) {
  const std::string& detail = difference.detail;
  // Load differences keep their full wording, because the rest of the text says which reader
  // failed.
  if (detail.rfind("load", 0) == 0) return detail;
  // Without a space or colon the search gives npos, and substr then keeps the whole text.
  std::string kind = detail.substr(0, detail.find_first_of(" :"));
  return (difference.reason.empty() ? "UNEXPLAINED " : "") + kind;
}

}  // namespace

int main(int argc, char** argv) {
  bool verbose = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    // The switch may stand anywhere among the arguments, since no file is compared until all of
    // them are read.
    if (std::strcmp(argv[i], "-v") == 0) {
      verbose = true;
      continue;
    }
    std::filesystem::path path(argv[i]);
    if (std::filesystem::is_directory(path)) {
      // Takes the regular files directly inside the directory, whatever their extension, and does
      // not descend further.
      for (const auto& entry : std::filesystem::directory_iterator(path))
        if (entry.is_regular_file()) files.push_back(entry.path().string());
    } else {
      files.push_back(path.string());
    }
  }
  // Directory order is unspecified; sorting makes the output and the chosen examples repeatable.
  std::sort(files.begin(), files.end());
  int oursLoaded = 0, cupsLoaded = 0, agree = 0, explained = 0;
  struct Tally {
    int files = 0;
    std::string example;
  };
  // An empty reason sorts before any other, so unexplained kinds head the list.
  std::map<std::pair<std::string, std::string>, Tally> kinds;  // (reason, kind)
  for (const std::string& file : files) {
    orvex::test::PpdSummary ours = orvex::test::SummarizeOurs(file);
    orvex::test::PpdSummary cups = orvex::test::SummarizeLibcups(file);
    oursLoaded += ours.loaded;
    cupsLoaded += cups.loaded;
    std::vector<orvex::test::PpdDifference> differences = orvex::test::Differences(ours, cups);
    bool allExplained = true;
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& difference : differences) {
      if (verbose) std::printf("%s: [%s] %s\n", file.c_str(), difference.reason.c_str(), difference.detail.c_str());
      allExplained &= !difference.reason.empty();
      auto key = std::make_pair(difference.reason, Kind(difference));
      // Counts a kind once per file: three differences of the same kind and reason in one file add
      // 1.
      if (!seen.insert(key).second) continue;
      Tally& tally = kinds[key];
      if (tally.files++ == 0)
        tally.example = std::filesystem::path(file).filename().string() + ": " + difference.detail;
    }
    // A file with even one unexplained difference enters neither count, so the two may add up to
    // less than the number of files.
    if (differences.empty())
      ++agree;
    else if (allExplained)
      ++explained;
  }
  std::printf("files %zu: ours loads %d, libcups loads %d; agree exactly %d, differ only for known reasons %d\n",
              files.size(), oursLoaded, cupsLoaded, agree, explained);
  for (const auto& [key, tally] : kinds) {
    std::printf("  %5d files  %-24s %s\n         e.g. %s\n", tally.files, key.second.c_str(),
                key.first.empty() ? "" : ("because " + key.first).c_str(), tally.example.c_str());
  }
  // Differences do not change the exit status; the result is the printed report.
  return 0;
}
