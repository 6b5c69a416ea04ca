// The picture converter over any bytes. Byte 0 chooses the settings: bit 0
// PNG (else JPEG), bits 1-2 the turn (automatic, none, a quarter,
// automatic), bit 4 scaling=150 (else fit to the page), bit 5
// a printer of language level 3 (compressed samples); the rest is the file.
//
// Whatever it is told, the output is 7-bit clean, and after the page's
// "%%Page:" comment no line begins with "%%" but the trailer's: the
// picture's data cannot reach the structure.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "filter/documents/image_document.h"
#include "fuzz/memory_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  static const orvex::ImageTurn kTurns[] = {orvex::ImageTurn::kAuto, orvex::ImageTurn::kNone,
                                            orvex::ImageTurn::kQuarter, orvex::ImageTurn::kAuto};
  orvex::ImageSettings settings;
  settings.turn = kTurns[(flags >> 1) & 3];
  if (flags & 16) settings.scaling = 150;
  if (flags & 32) settings.languageLevel = 3;
  const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
  const orvex::UniqueFd input = orvex::fuzz::MemoryFileWith("picture", file);
  const orvex::UniqueFd output = orvex::fuzz::EmptyMemoryFile("ps");
  const orvex::PageFrame frame{
      .width = 612, .height = 792, .left = 18, .bottom = 36, .right = 594, .top = 756, .mediaName = "Letter"};
  const orvex::Status status = orvex::WriteImageDocument(
      input.get(), output.get(), flags & 1 ? orvex::ImageKind::kPng : orvex::ImageKind::kJpeg, frame, settings);
  if (!status.ok() && (status.message().empty() || status.message().find('\n') != std::string::npos)) std::abort();
  const std::string ps = orvex::fuzz::Contents(output.get());
  if (!orvex::fuzz::SevenBitClean(ps)) std::abort();
  const size_t page = ps.find("\n%%Page: 1 1\n");
  if (page == std::string::npos) return 0;
  int comments = 0;
  for (size_t at = ps.find("\n%%", page + 1); at != std::string::npos; at = ps.find("\n%%", at + 1)) ++comments;
  if (comments > 2 || (status.ok() && !ps.ends_with("\n%%Trailer\n%%EOF\n"))) std::abort();
  return 0;
}
