// opp-ppd: shows an administrator what the filter makes of a PPD file.
//
// usage: opp-ppd [--json] FILE [Option=Choice...]
//        opp-ppd --update-cache
//        opp-ppd --from-ipp URI [-o FILE] [--timeout SECONDS] [--state-dir DIR]
//
// Loads FILE, marks its defaults and then each Option=Choice in order (as a
// job's options are marked), and prints the groups, options with their
// choices and marks, page sizes, the violated constraints and the JCL header
// a job would get. Exits 1 when the file does not load, 2 on bad usage.
// --update-cache fills the package's PPD cache instead (update_cache.h).
// --from-ipp asks a driverless printer for its attributes and writes a PPD
// for it (ipp_ppd.h) to standard output or FILE; it waits at most SECONDS
// (10) for each answer, and exits 2 with one line on standard error when
// no PPD can be made. The certificates of ipps:// printers are trusted on
// first use, their fingerprints kept under DIR (/var/lib/orvexprint).
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "ipp/trust.h"
#include "ppd/ppd.h"
#include "programs/opp-ppd/ipp_ppd.h"
#include "programs/opp-ppd/printer_query.h"
#include "programs/opp-ppd/update_cache.h"
#include "util/atomic_file.h"

namespace {

using orvex::PpdFile;

// There is no default case, so a new enumerator can draw a build warning here, while a value
// outside the list still gives "?" instead of running off the end. PrintJson puts the name between
// quotes without escaping it, as it does with SectionName's, so the names must stay free of quotes
// and backslashes.
const char* UiTypeName(orvex::PpdUiType type) {
  switch (type) {
    case orvex::PpdUiType::Boolean: return "Boolean";
    case orvex::PpdUiType::PickOne: return "PickOne";
    case orvex::PpdUiType::PickMany: return "PickMany";
  }
  return "?";
}

const char* SectionName(orvex::PpdSection section) {
  switch (section) {
    case orvex::PpdSection::AnySetup: return "AnySetup";
    case orvex::PpdSection::DocumentSetup: return "DocumentSetup";
    case orvex::PpdSection::ExitServer: return "ExitServer";
    case orvex::PpdSection::JCLSetup: return "JCLSetup";
    case orvex::PpdSection::PageSetup: return "PageSetup";
    case orvex::PpdSection::Prolog: return "Prolog";
  }
  return "?";
}

// Control bytes (ESC above all) shown as \xNN, so the header is readable.
std::string Visible(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\n') {
      // A line feed shows as a backslash and an n and still breaks the line, so each header line
      // keeps a line of its own.
      out += "\\n\n";
    } else if (c < 0x20 || c == 0x7F) {
      // Four characters and the closing zero are the most this holds, as \x1B for ESC. The loop
      // variable is unsigned so that bytes from 0x80 up pass through; as signed chars they would
      // count as below 0x20.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string Json(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04x", c);
      out += hex;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

// Lets WritePjlHeader write into a stream held in memory, so the text shown comes from that writer
// and not from a second copy of its rules. When the stream cannot be opened the result is empty,
// which looks the same as a printer without a header.
std::string JclHeader(PpdFile* ppd) {
  char* data = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&data, &size);
  if (!stream) return std::string();
  orvex::WritePjlHeader(ppd, stream, 0, "(none)", "(none)");
  // The close comes before the copy because data and size are settled only by a flush or a close.
  // The buffer is then the caller's and was allocated with malloc, hence the free below.
  std::fclose(stream);
  std::string header(data, size);
  std::free(data);
  return header;
}

// Shows the marks and conflict flags as they stand, so marking and the conflict check must be over
// before the call. An exclamation mark stands before a conflicted option, an asterisk before a
// marked choice or size.
void PrintText(PpdFile* ppd, const std::vector<const orvex::PpdConstraint*>& violated) {
  std::printf("Model: %s\n", ppd->nickName ? ppd->nickName->c_str() : "(none)");
  for (const orvex::PpdGroup& group : ppd->groups) {
    std::printf("Group %s (%s)\n", group.text.c_str(), group.name.c_str());
    for (const orvex::PpdOption& option : group.options) {
      std::printf("  %s%s: %s [%s, %s %g, default %s]\n", option.conflicted ? "!" : "", option.keyword.c_str(),
                  option.text.c_str(), UiTypeName(option.uiType), SectionName(option.section), option.order,
                  option.defaultChoice.c_str());
      for (const orvex::PpdChoice& choice : option.choices)
        std::printf("    %c %s: %s\n", choice.marked ? '*' : ' ', choice.name.c_str(), choice.text.c_str());
    }
  }
  std::printf("Page sizes\n");
  for (const orvex::PpdSize& size : ppd->sizes) {
    // %g keeps six significant digits and drops trailing zeros: 612 prints without a point,
    // 595.276 in full and 1190.551 as 1190.55.
    std::printf("  %c %s: %g x %g, imageable %g %g %g %g\n", size.marked ? '*' : ' ', size.name.c_str(), size.width,
                size.length, size.left, size.bottom, size.right, size.top);
  }
  std::printf("Violated constraints: %zu\n", violated.size());
  for (const orvex::PpdConstraint* c : violated)
    std::printf("  %s %s / %s %s\n", c->option1.c_str(), c->choice1.c_str(), c->option2.c_str(), c->choice2.c_str());
  std::printf("JCL header:\n%s\n", Visible(JclHeader(ppd)).c_str());
}

// Writes one object on a single line, piece by piece, with the same content as PrintText. Strings
// from the PPD pass through Json; the temporaries it returns live until their printf call is over,
// so the c_str() pointers hold that long.
void PrintJson(PpdFile* ppd, const std::vector<const orvex::PpdConstraint*>& violated) {
  std::printf("{\"nickName\":%s,\"groups\":[", ppd->nickName ? Json(*ppd->nickName).c_str() : "null");
  // Each list has its own separator, empty before the first element and a comma from then on, so
  // no comma trails. Those for options and choices are declared inside the loops and so start
  // empty again for each group and option.
  const char* groupComma = "";
  for (const orvex::PpdGroup& group : ppd->groups) {
    std::printf("%s{\"name\":%s,\"text\":%s,\"options\":[", groupComma, Json(group.name).c_str(),
                Json(group.text).c_str());
    groupComma = ",";
    const char* optionComma = "";
    for (const orvex::PpdOption& option : group.options) {
      std::printf("%s{\"keyword\":%s,\"text\":%s,\"uiType\":\"%s\",\"section\":\"%s\",\"order\":%g,"
                  "\"default\":%s,\"conflicted\":%s,\"choices\":[",
                  optionComma, Json(option.keyword).c_str(), Json(option.text).c_str(), UiTypeName(option.uiType),
                  SectionName(option.section), option.order, Json(option.defaultChoice).c_str(),
                  option.conflicted ? "true" : "false");
      optionComma = ",";
      const char* choiceComma = "";
      for (const orvex::PpdChoice& choice : option.choices) {
        std::printf("%s{\"name\":%s,\"text\":%s,\"marked\":%s}", choiceComma, Json(choice.name).c_str(),
                    Json(choice.text).c_str(), choice.marked ? "true" : "false");
        choiceComma = ",";
      }
      std::printf("]}");
    }
    std::printf("]}");
  }
  std::printf("],\"sizes\":[");
  const char* comma = "";
  for (const orvex::PpdSize& size : ppd->sizes) {
    std::printf("%s{\"name\":%s,\"marked\":%s,\"width\":%g,\"length\":%g,\"imageable\":[%g,%g,%g,%g]}", comma,
                Json(size.name).c_str(), size.marked ? "true" : "false", size.width, size.length, size.left,
                size.bottom, size.right, size.top);
    comma = ",";
  }
  std::printf("],\"violatedConstraints\":[");
  // Emptied again, or a comma left over from the sizes would stand before the first constraint.
  comma = "";
  for (const orvex::PpdConstraint* c : violated) {
    std::printf("%s[%s,%s,%s,%s]", comma, Json(c->option1).c_str(), Json(c->choice1).c_str(),
                Json(c->option2).c_str(), Json(c->choice2).c_str());
    comma = ",";
  }
  std::printf("],\"jclHeader\":%s}\n", Json(JclHeader(ppd)).c_str());
}

// Parses its arguments, asks the printer, builds the PPD in memory and only then writes it, so a
// failed query or conversion leaves an existing output file as it was.
int FromIpp(int argc, char** argv) {
  const char* uri = nullptr;
  const char* output = nullptr;
  int seconds = 10;
  std::string state_dir = orvex::ipp::kDefaultStateDir;
  for (int arg = 2; arg < argc; ++arg) {
    // An option that comes last without its value fails this test and falls through to the last
    // branch, because its dash keeps it from being taken for the URI.
    if (std::strcmp(argv[arg], "-o") == 0 && arg + 1 < argc) {
      output = argv[++arg];
    } else if (std::strcmp(argv[arg], "--timeout") == 0 && arg + 1 < argc) {
      // A day at the most: the wait is kept in milliseconds as an int.
      const std::string_view text = argv[++arg];
      // The whole word must be a number: "10s" stops before the s, "abc" and an overflowing number
      // give an error, and 90000 is above the limit. All of them become 0, which the check after
      // the loop refuses together with negative numbers.
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
      if (error != std::errc() || end != text.data() + text.size() || seconds > 86400) seconds = 0;
    } else if (std::strcmp(argv[arg], "--state-dir") == 0 && arg + 1 < argc) {
      state_dir = argv[++arg];
    } else if (!uri && argv[arg][0] != '-') {
      uri = argv[arg];
    } else {
      // Dropping the URI leads an unknown option or a second URI to the same usage message as a
      // missing one.
      uri = nullptr;
      break;
    }
  }
  if (!uri || seconds <= 0) {
    std::fprintf(stderr, "usage: opp-ppd --from-ipp URI [-o FILE] [--timeout SECONDS] [--state-dir DIR]\n");
    return 2;
  }
  orvex::Result<orvex::ipp::PrinterAnswer> answer =
      orvex::ipp::AskPrinterAttributes(uri, std::chrono::seconds(seconds), state_dir);
  if (!answer.ok()) {
    std::fprintf(stderr, "opp-ppd: %s\n", answer.status().message().c_str());
    return 2;
  }
  // Notes go to standard error because standard output may carry the PPD itself.
  for (const std::string& note : answer.value().notes) std::fprintf(stderr, "opp-ppd: %s\n", note.c_str());
  // The attributes are only lent here: answer owns the message and has to outlive the call.
  orvex::Result<std::string> ppd =
      orvex::ipp::PpdFromPrinterAttributes(answer.value().attributes.get(), answer.value().uri);
  if (!ppd.ok()) {
    std::fprintf(stderr, "opp-ppd: %s\n", ppd.status().message().c_str());
    return 2;
  }
  if (output) {
    // A PPD is read by the spooler and every user's print dialogue.
    if (orvex::Status written = orvex::ReplaceFile(output, ppd.value(), 0644); !written.ok()) {
      std::fprintf(stderr, "opp-ppd: %s\n", written.message().c_str());
      return 2;
    }
  } else if (std::fwrite(ppd.value().data(), 1, ppd.value().size(), stdout) != ppd.value().size() ||
             std::fflush(stdout) != 0) {
    // The flush belongs to the test because fwrite may do no more than fill the buffer, and a full
    // disk would then show up only when it is flushed.
    std::fprintf(stderr, "opp-ppd: writing the PPD: %s\n", std::strerror(errno));
    return 2;
  }
  return 0;
}

}  // namespace

// The words for the two other modes count only as the first argument. Otherwise the PPD is loaded,
// marked, checked and printed, and violated constraints are part of the report: they leave the
// exit status at 0.
int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--update-cache") == 0) return orvex::UpdatePpdCacheCommand();
  if (argc >= 2 && std::strcmp(argv[1], "--from-ipp") == 0) return FromIpp(argc, argv);
  int arg = 1;
  bool json = false;
  if (arg < argc && std::strcmp(argv[arg], "--json") == 0) {
    json = true;
    ++arg;
  }
  if (arg >= argc) {
    std::fprintf(stderr, "usage: opp-ppd [--json] FILE [Option=Choice...]\n       opp-ppd --update-cache\n"
                 "       opp-ppd --from-ipp URI [-o FILE] [--timeout SECONDS] [--state-dir DIR]\n");
    return 2;
  }
  const char* path = argv[arg++];
  orvex::PpdLoad load = orvex::LoadPpdFile(path);
  if (!load.ppd) {
    std::fprintf(stderr, "opp-ppd: %s: %s\n", path, orvex::DescribePpdProblem(load.problem).c_str());
    return 1;
  }
  std::unique_ptr<PpdFile> ppd = std::move(load.ppd);
  // Defaults go first, so that the choices from the command line are laid over them.
  orvex::MarkPpdDefaults(ppd.get());
  for (; arg < argc; ++arg) {
    std::string pair = argv[arg];
    // The first equals sign divides the pair: in PageSize=A4 it is at offset 8, so the keyword is
    // PageSize and the choice starts at offset 9. A further equals sign stays in the choice.
    size_t equals = pair.find('=');
    if (equals == std::string::npos) {
      std::fprintf(stderr, "opp-ppd: %s: expected Option=Choice\n", argv[arg]);
      return 2;
    }
    std::string keyword = pair.substr(0, equals);
    // An unknown option draws a warning only; the marking call still runs and the remaining pairs
    // are handled.
    if (!orvex::FindPpdOption(ppd.get(), keyword.c_str()))
      std::fprintf(stderr, "opp-ppd: %s: no such option\n", keyword.c_str());
    orvex::MarkPpdOption(ppd.get(), keyword.c_str(), pair.c_str() + equals + 1, 0);
  }
  // Runs after the last mark, since a conflict depends on the choices of two options together and
  // a later pair may bring one about or end it.
  orvex::CheckPpdConflicts(ppd.get());
  std::vector<const orvex::PpdConstraint*> violated = orvex::ViolatedPpdConstraints(ppd.get());
  if (json)
    PrintJson(ppd.get(), violated);
  else
    PrintText(ppd.get(), violated);
  return 0;
}
