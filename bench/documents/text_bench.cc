// Throughput of the text converter on a 10 MB text, against copying the
// same file to the same place (what `cat` costs), measured in one run: the
// best of several interleaved runs of each, in wall-clock time and in
// processor time.
//
// usage: text_bench [MB] [RUNS]
// The text is what a log or a program listing looks like: lines of 0 to
// 120 characters, tabs, now and then UTF-8 letters and a form feed. The
// PostScript goes to /dev/null.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "filter/documents/text_document.h"
#include "util/helpers.h"
#include "util/unique_fd.h"

namespace {

struct Time {
  double wall = 1e30, cpu = 1e30;
};

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

template <typename Work>
void Measure(Time& best, Work work) {
  const auto start = std::chrono::steady_clock::now();
  const double cpu = CpuSeconds();
  work();
  best.cpu = std::min(best.cpu, CpuSeconds() - cpu);
  best.wall = std::min(best.wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

std::string MakeText(size_t size) {
  std::string text;
  text.reserve(size + 200);
  unsigned seed = 12345;
  auto next = [&seed] { return (seed = seed * 1103515245 + 12345) >> 16; };
  while (text.size() < size) {
    const unsigned length = next() % 121;
    for (unsigned i = 0; i < length; ++i) {
      const unsigned r = next() % 100;
      if (r < 2) text += '\t';
      else if (r < 3) text += "\xc3\xa9";
      else if (r < 15) text += ' ';
      else text += static_cast<char>('a' + next() % 26);
    }
    text += next() % 500 == 0 ? "\f" : "\n";
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  char path[] = "/tmp/orvex-text-bench-XXXXXX";
  orvex::UniqueFd file(mkstemp(path));
  unlink(path);
  const std::string text = MakeText(megabytes * 1000 * 1000);
  if (!file || !orvex::WriteAllToFd(file.get(), text.data(), text.size())) {
    std::perror("text_bench: cannot write the text");
    return 1;
  }
  orvex::UniqueFd sink(open("/dev/null", O_WRONLY | O_CLOEXEC));
  orvex::PageFrame frame{.width = 612, .height = 792, .left = 18, .bottom = 36, .right = 594, .top = 756, .mediaName = "Letter"};
  orvex::TextSettings settings;
  settings.prettyPrint = true;
  settings.title = "bench.txt";
  settings.date = "2026-01-01 00:00";
  Time convert, copy;
  for (int run = 0; run < runs; ++run) {
    Measure(convert, [&] {
      lseek(file.get(), 0, SEEK_SET);
      if (!orvex::WriteTextDocument(file.get(), sink.get(), frame, settings).ok()) std::abort();
    });
    Measure(copy, [&] {
      lseek(file.get(), 0, SEEK_SET);
      char buffer[128 * 1024];
      for (ssize_t n; (n = read(file.get(), buffer, sizeof buffer)) > 0;) {
        if (!orvex::WriteAllToFd(sink.get(), buffer, static_cast<size_t>(n))) std::abort();
      }
    });
  }
  const double mb = text.size() / 1e6;
  std::printf("text %.1f MB, best of %d runs\n", mb, runs);
  std::printf("  converter: %.3f s wall (%.0f MB/s), %.3f s cpu (%.0f MB/s)\n", convert.wall, mb / convert.wall,
              convert.cpu, mb / convert.cpu);
  std::printf("  copy:      %.3f s wall (%.0f MB/s)\n", copy.wall, mb / copy.wall);
  return 0;
}
