// The printcap file model and its reader.
//
// PrintcapLists holds every printcap file read in this process, in two
// lists in reading order: the primary one ("/etc/printcap" and what it
// includes) and the secondary one (the configured printcap file and what it
// includes). A path is read at most once across both lists, which also ends
// include cycles. Files own their comment and include texts; their entry
// lines only point at queues, which belong to the backend's queue list.
//
// The reader keeps no length limit on names, keys, values, comments or
// include paths: each text grows with its input, so a long filter command
// or path is kept whole instead of being cut into a different one.
#ifndef ORVEX_BACKEND_LPR_PRINTCAP_H_
#define ORVEX_BACKEND_LPR_PRINTCAP_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backend/lpr/lpr_queue.h"
#include "util/unique_fd.h"

namespace orvex {

enum PrintcapLineKind { kPrintcapComment = 0, kPrintcapEntry = 1, kPrintcapInclude = 2 };

struct PrintcapLine {
  int kind = kPrintcapComment;
  // The comment text (after "#", without the newline) or the included path.
  std::string text;
  // The entry's queue; null for the other kinds. Not owned.
  LprQueue* queue = nullptr;
};

struct PrintcapFile {
  std::string path;  // exactly as given to the reader
  std::vector<PrintcapLine> lines;
  int entryCount = 0;
};

using PrintcapList = std::vector<std::unique_ptr<PrintcapFile>>;

struct PrintcapLists {
  PrintcapList primary;
  PrintcapList secondary;
};

enum class PrintcapListChoice { kPrimary, kSecondary };

// Called for every name of every entry with the queue that the entry's
// earlier names gave (or null); returns the queue that the entry's later
// names and fields belong to, or null to drop them.
using PrintcapNameHandler =
    std::function<LprQueue*(LprQueue* current, const std::string& name, PrintcapFile* file)>;

// Opens the printcap file at `path` for reading; null (after a message on
// standard error) when it cannot be read. The reader asks it for the first
// file and for every include.
using PrintcapOpener = std::function<Stream(const std::string& path)>;

// Opens a regular file of the file system ("fopen(printcap)" messages).
Stream OpenPrintcapFile(const std::string& path);

// Reads `path`, and every file it includes, into the chosen list. A file
// that cannot be opened is reported with perror("fopen(printcap)") and
// contributes nothing, as does one that is not a regular file ("fopen(printcap):
// PATH: not a regular file"); a path already in either list is not read again.
void ReadPrintcap(PrintcapLists& lists, const std::string& path, PrintcapListChoice choice,
                  const PrintcapNameHandler& handler,
                  const PrintcapOpener& open = OpenPrintcapFile);

// The file read under exactly `path`, searching the secondary list first;
// null when there is none.
PrintcapFile* FindPrintcapFile(const PrintcapLists& lists, const std::string& path);

}  // namespace orvex

#endif  // ORVEX_BACKEND_LPR_PRINTCAP_H_
