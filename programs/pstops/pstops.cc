// pstops: the package's PostScript stage.
//
//   pstops QUEUE USER JOBNAME COPIES OPTIONS
//
// Reads a PostScript job on standard input and writes it to standard output
// unchanged, except that a copy count above 1 is made to take effect in the
// PostScript itself: a NumCopies request goes in right after the document's
// header comments, so it precedes every page. Non-PostScript data and a count
// of 1 pass byte for byte.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool WriteBytes(const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(1, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteText(const std::string& text) { return WriteBytes(text.data(), text.size()); }

// Reads one line including its line feed; false at end of input.
bool ReadLine(FILE* in, std::string* line) {
  line->clear();
  int c;
  while ((c = std::getc(in)) != EOF) {
    line->push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !line->empty();
}

bool CopyRest(FILE* in) {
  char buffer[8192];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
    if (!WriteBytes(buffer, n)) return false;
  }
  return !std::ferror(in);
}

// The header comments end at "%%EndComments" or at the first line that is
// not a "%%" or "%!" comment line.
bool IsHeaderComment(const std::string& line) {
  return line.rfind("%%", 0) == 0 || line.rfind("%!", 0) == 0;
}

std::string CopiesRequest(long copies) {
  std::string n = std::to_string(copies);
  return "%%BeginFeature: *NumCopies " + n + "\n[{ << /NumCopies " + n +
         " >> setpagedevice } stopped cleartomark\n%%EndFeature\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s queue user jobname copies options\n", argv[0]);
    return 2;
  }
  char* end = nullptr;
  long copies = std::strtol(argv[4], &end, 10);
  if (end == argv[4] || *end != '\0' || copies < 1) copies = 1;

  std::string line;
  if (!ReadLine(stdin, &line)) return 0;
  bool postscript = line.rfind("%!", 0) == 0;
  if (copies == 1 || !postscript) {
    if (!WriteText(line)) return 1;
    return CopyRest(stdin) ? 0 : 1;
  }

  if (!WriteText(line)) return 1;
  while (ReadLine(stdin, &line)) {
    if (line.rfind("%%EndComments", 0) == 0) {
      if (!WriteText(line) || !WriteText(CopiesRequest(copies))) return 1;
      return CopyRest(stdin) ? 0 : 1;
    }
    if (!IsHeaderComment(line)) {
      if (!WriteText(CopiesRequest(copies)) || !WriteText(line)) return 1;
      return CopyRest(stdin) ? 0 : 1;
    }
    if (!WriteText(line)) return 1;
  }
  return WriteText(CopiesRequest(copies)) ? 0 : 1;
}
