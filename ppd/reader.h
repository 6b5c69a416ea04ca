// The PPD file reader: turns a PPD file (Adobe format 4.x) into a PpdFile.
//
// A successful read leaves groups, options and choices sorted by display
// text (CompareNatural), every choice's `option` set and the model indexed.
// A failed read releases everything it built and returns null; the reader
// writes no message: LoadPpdFile says why, and its caller reports.
#ifndef ORVEX_PPD_READER_H_
#define ORVEX_PPD_READER_H_

#include <cstdio>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "ppd/model.h"

namespace orvex {

// Why a file is not a PPD model: what is wrong ("not a regular file",
// "*OpenGroup inside a group that is still open"), and the line of the file
// that reading stopped at, counted from 1; 0 when no line is to blame.
struct PpdProblem {
  std::string reason;
  size_t line = 0;
};

// "line 12: *OpenGroup inside a group that is still open", or the reason
// alone when no line is to blame.
std::string DescribePpdProblem(const PpdProblem& problem);

// The model, or (when `ppd` is null) why there is none.
struct PpdLoad {
  std::unique_ptr<PpdFile> ppd;
  PpdProblem problem;
};

// Null for a null path or a file that cannot be opened or read, and for
// anything but a regular file (a device would be read forever). Reads the
// whole file into memory first.
PpdLoad LoadPpdFile(const char* path);
// LoadPpdFile's model alone.
std::unique_ptr<PpdFile> LoadPpd(const char* path);
// Reads `stream` to its end, all of it into memory first; does not close
// it. Give it no stream that never ends.
std::unique_ptr<PpdFile> ReadPpd(FILE* stream);
// Reads the file text `text`, as ReadPpd would read a stream of it.
std::unique_ptr<PpdFile> ReadPpdText(std::string_view text);
PpdLoad ReadPpdTextWithProblem(std::string_view text);

// Always appends a new choice named `name`.
PpdChoice* AddPpdChoice(PpdOption* option, const char* name);

// Parses the value of a Font line ("encoding version charset ROM|Disk")
// into a new last entry of `fontInfos`: 1 parsed, 0 not (the entry is
// removed again).
int ParsePpdFont(PpdFile* ppd, const char* value);

}  // namespace orvex

#endif  // ORVEX_PPD_READER_H_
