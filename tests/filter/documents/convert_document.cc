// The document converters as a program, for the tests that render their
// output with ghostscript and pass it through the PostScript stage:
//
//   convert_document text|jpeg|png [name=value...] <document >postscript
//
// The options are the converters' own, "frame=W H L B R T" for the sheet
// (default: US Letter, all of it imageable), "media=NAME" for its name,
// "latin1" for text read as
// Latin-1 and "level3" for a printer of language level 3. A failure is one line on
// standard error and status 2. The peak resident memory, in kilobytes,
// goes to standard error as "peak-kb N" at the end, for the tests that
// check a hostile input costs little.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "filter/documents/image_document.h"
#include "filter/documents/text_document.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: convert_document text|jpeg|png [name=value...]\n");
    return 64;
  }
  std::map<std::string, std::string, std::less<>> options;
  for (int i = 2; i < argc; ++i) {
    const char* equals = std::strchr(argv[i], '=');
    if (equals == nullptr) options[argv[i]] = "";
    else options[std::string(argv[i], static_cast<size_t>(equals - argv[i]))] = equals + 1;
  }
  orvex::PageFrame frame;
  if (auto found = options.find("frame"); found != options.end()) {
    std::istringstream numbers(found->second);
    numbers >> frame.width >> frame.height >> frame.left >> frame.bottom >> frame.right >> frame.top;
  }
  if (auto found = options.find("media"); found != options.end()) frame.mediaName = found->second;
  auto option = [&options](std::string_view name) -> const char* {
    auto found = options.find(name);
    return found == options.end() ? nullptr : found->second.c_str();
  };
  const std::string kind = argv[1];
  orvex::Status status;
  if (kind == "text") {
    auto settings = orvex::TextSettings::FromOptions(option);
    if (settings.ok() && option("latin1")) settings->encoding = orvex::TextEncoding::kLatin1;
    status = settings.ok() ? orvex::WriteTextDocument(0, 1, frame, *settings) : settings.status();
  } else {
    auto settings = orvex::ImageSettings::FromOptions(option);
    if (settings.ok() && option("level3")) settings->languageLevel = 3;
    orvex::ImageKind image = kind == "jpeg" ? orvex::ImageKind::kJpeg : orvex::ImageKind::kPng;
    status = settings.ok() ? orvex::WriteImageDocument(0, 1, image, frame, *settings) : settings.status();
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  if (!status.ok()) std::fprintf(stderr, "%s\n", status.message().c_str());
  std::fprintf(stderr, "peak-kb %ld\n", usage.ru_maxrss);
  return status.ok() ? 0 : 2;
}
