/*
 * Reads printcap text one character at a time through a state machine. ReadPrintcap opens a path,
 * lists the file and runs a reader over it; the reader passes names to the handler, adds fields to
 * the queue it gets back, and calls ReadPrintcap again for an include. Nested readings share the
 * lists, while the state, current queue and collected text belong to one reader.
 */
#include "backend/lpr/printcap.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

#include "util/helpers.h"

namespace orvex {
namespace {

enum class State { kBetween, kComment, kNames, kKey, kValue, kInclude };

// A byte above 127 can be negative as a char, and isspace is defined only for unsigned char values
// and EOF.
bool IsWhite(int c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// TrimRight works in place on a C text; the string then takes its length.
void TrimRightText(std::string& text) {
  TrimRight(text.data());
  text.resize(std::strlen(text.c_str()));
}

// One pass over one file. The current queue belongs to this file's reading
// only: an included file starts with none and cannot end this file's entry.
class PrintcapReader {
 public:
  PrintcapReader(PrintcapLists& lists, PrintcapListChoice choice, const PrintcapNameHandler& handler,
                 const PrintcapOpener& open, PrintcapFile* file)
      : lists_(lists), choice_(choice), handler_(handler), open_(open), file_(file) {}

  void Read(FILE* stream) {
    int c;
    while ((c = std::getc(stream)) != EOF) {
      Step(static_cast<char>(c));
      // Updated after the step, so a newline is judged by the last non-white character before it;
      // blanks after a backslash do not hide it.
      if (!IsWhite(c)) last_non_white_ = c;
    }
  }

 private:
  void Step(char c) {
    switch (state_) {
      case State::kBetween:
        if (c == '#') {
          text_.clear();
          state_ = State::kComment;
        } else if (!IsWhite(c)) {
          text_.assign(1, c);
          state_ = State::kNames;
        }
        break;
      case State::kComment:
        if (c == '\n') {
          file_->lines.push_back(PrintcapLine{kPrintcapComment, std::move(text_), nullptr});
          state_ = State::kBetween;
        } else {
          text_ += c;
        }
        break;
      case State::kNames:
        if (c == ':' || c == '|') {
          // For "lp|laser:" the handler runs twice: with no queue and "lp", then with the queue
          // that gave and "laser".
          queue_ = handler_(queue_, text_, file_);
          text_.clear();
          if (c == ':') state_ = State::kKey;
        } else if (c == ' ' && text_.starts_with("include")) {
          text_.clear();
          state_ = State::kInclude;
        } else {
          text_ += c;
        }
        break;
      case State::kKey:
        if (c == ':') {
          TrimRightText(text_);
          // After "lp:\" the next line's tab and colon leave only white space here, which is no
          // field. A key ended by a colon, such as "sh", is a flag without a value.
          if (HasText(text_.c_str()) && queue_) queue_->AddField(std::move(text_), std::nullopt, false);
          text_.clear();
        } else if (c == '\n' && last_non_white_ != '\\') {
          // No backslash came before this newline, so the entry ends; dropping the queue makes the
          // next entry's first name start afresh.
          queue_ = nullptr;
          state_ = State::kBetween;
        } else if (c == '=' || c == '#') {
          // "mx#0" gives the key "mx" and a numeric value, "lp=/dev/null" a value that is not
          // numeric.
          key_ = std::move(text_);
          numeric_ = c == '#';
          text_.clear();
          state_ = State::kValue;
        } else if (c != '\\') {
          text_ += c;
        }
        break;
      case State::kValue:
        if (c == ':') {
          if (queue_) {
            TrimRightText(text_);
            queue_->AddField(std::move(key_), std::move(text_), numeric_);
          }
          text_.clear();
          state_ = State::kKey;
        } else {
          text_ += c;
        }
        break;
      case State::kInclude:
        if (c == '\n') {
          // The path is needed for the nested reading, so it is moved into the line only
          // afterwards.
          ReadPrintcap(lists_, text_, choice_, handler_, open_);
          file_->lines.push_back(PrintcapLine{kPrintcapInclude, std::move(text_), nullptr});
          state_ = State::kBetween;
        } else {
          text_ += c;
        }
        break;
    }
  }

  PrintcapLists& lists_;
  PrintcapListChoice choice_;
  const PrintcapNameHandler& handler_;
  const PrintcapOpener& open_;
  PrintcapFile* file_;
  State state_ = State::kBetween;
  LprQueue* queue_ = nullptr;
  int last_non_white_ = EOF;
  // The text being collected: comment, name, key, value or include path.
  std::string text_;
  // The key of the value being collected.
  std::string key_;
  bool numeric_ = false;
};

PrintcapFile* FindIn(const PrintcapList& list, const std::string& path) {
  for (const auto& file : list) {
    if (file->path == path) return file.get();
  }
  return nullptr;
}

}  // namespace

PrintcapFile* FindPrintcapFile(const PrintcapLists& lists, const std::string& path) {
  if (PrintcapFile* file = FindIn(lists.secondary, path)) return file;
  return FindIn(lists.primary, path);
}

Stream OpenPrintcapFile(const std::string& path) {
  Stream stream(std::fopen(path.c_str(), "r"));
  if (!stream) {
    std::perror("fopen(printcap)");
    return nullptr;
  }
  // A device (include /dev/zero) or a FIFO never ends, or ends when someone
  // else decides: only a file is a printcap.
  struct stat info;
  if (fstat(fileno(stream.get()), &info) != 0 || !S_ISREG(info.st_mode)) {
    std::fprintf(stderr, "fopen(printcap): %s: not a regular file\n", path.c_str());
    return nullptr;
  }
  return stream;
}

void ReadPrintcap(PrintcapLists& lists, const std::string& path, PrintcapListChoice choice,
                  const PrintcapNameHandler& handler, const PrintcapOpener& open) {
  Stream stream = open(path);
  if (!stream) return;
  if (FindPrintcapFile(lists, path)) return;
  PrintcapList& list = choice == PrintcapListChoice::kPrimary ? lists.primary : lists.secondary;
  // Includes may grow this list during the reading, but the pointer stays valid because the list
  // holds owning pointers, not the files themselves.
  PrintcapFile* file = list.emplace_back(std::make_unique<PrintcapFile>()).get();
  // The path is set before reading starts: if a includes b and b includes a, the second a is found
  // and skipped.
  file->path = path;
  PrintcapReader(lists, choice, handler, open, file).Read(stream.get());
}

}  // namespace orvex
