// Helpers shared by the PPD tests: read a PPD from a text in memory.
#ifndef ORVEX_TESTS_PPD_FIXTURE_H_
#define ORVEX_TESTS_PPD_FIXTURE_H_

#include <cstdio>
#include <memory>
#include <string>

#include "ppd/ppd.h"
#include "util/unique_fd.h"

namespace orvex::test {

using orvex::Stream;

// A read stream over a copy of `text`; the copy lives as long as `holder`.
inline Stream MemoryStream(const std::string& text, std::string* holder) {
  *holder = text;
  if (holder->empty()) return Stream(std::fopen("/dev/null", "r"));
  return Stream(fmemopen(holder->data(), holder->size(), "r"));
}

inline std::unique_ptr<PpdFile> ReadPpdText(const std::string& text) {
  std::string holder;
  Stream stream = MemoryStream(text, &holder);
  return ReadPpd(stream.get());
}

// A PPD text with the header line in front of `body`.
inline std::unique_ptr<PpdFile> ReadPpdBody(const std::string& body) {
  return ReadPpdText("*PPD-Adobe: \"4.3\"\n" + body);
}

}  // namespace orvex::test

#endif  // ORVEX_TESTS_PPD_FIXTURE_H_
