/*
 * Maps a job's first bytes to candidate formats, the most specific first, and returns the first
 * that the printer lists.
 */
#include "programs/ippprint/document_format.h"

#include <strings.h>

namespace orvex::ipp {
namespace {

constexpr const char* kOctetStream = "application/octet-stream";

std::vector<const char*> Candidates(std::string_view head) {
  // The literal is split before the E, which would otherwise be read as another hex digit of the
  // escape.
  if (head.starts_with("\x1b%-12345X") || head.starts_with("\x1b" "E")) {
    return {"application/vnd.hp-PCL", kOctetStream};
  }
  if (head.starts_with("%!")) return {"application/postscript", kOctetStream};
  if (head.starts_with("%PDF")) return {"application/pdf", kOctetStream};
  return {kOctetStream};
}

}  // namespace

std::optional<std::string> ChooseDocumentFormat(std::string_view head, const std::vector<std::string>& supported) {
  if (supported.empty()) return kOctetStream;
  // Candidates form the outer loop, so their order decides and not the printer's.
  for (const char* candidate : Candidates(head)) {
    for (const std::string& format : supported) {
      // MIME types compare without regard to case.
      if (strcasecmp(format.c_str(), candidate) == 0) return format;
    }
  }
  return std::nullopt;
}

}  // namespace orvex::ipp
