// The PPD file reader: turns a PPD file (Adobe format 4.x) into a PpdFile.
//
// A successful read leaves groups, options and choices sorted by display
// text (CompareNatural), every choice's `option` set and the model indexed.
// A failed read releases everything it built and returns null; the reader
// writes no message, its caller reports.
#ifndef ORVEX_PPD_READER_H_
#define ORVEX_PPD_READER_H_

#include <cstdio>
#include <memory>
#include <string_view>

#include "ppd/model.h"

namespace orvex {

// Null for a null path or a file that cannot be opened or read, and for
// anything but a regular file (a device would be read forever). Reads the
// whole file into memory first.
std::unique_ptr<PpdFile> LoadPpd(const char* path);
// Reads `stream` to its end, all of it into memory first; does not close
// it. Give it no stream that never ends.
std::unique_ptr<PpdFile> ReadPpd(FILE* stream);
// Reads the file text `text`, as ReadPpd would read a stream of it.
std::unique_ptr<PpdFile> ReadPpdText(std::string_view text);

// Always appends a new choice named `name`.
PpdChoice* AddPpdChoice(PpdOption* option, const char* name);

// Parses the value of a Font line ("encoding version charset ROM|Disk")
// into a new last entry of `fontInfos`: 1 parsed, 0 not (the entry is
// removed again).
int ParsePpdFont(PpdFile* ppd, const char* value);

}  // namespace orvex

#endif  // ORVEX_PPD_READER_H_
