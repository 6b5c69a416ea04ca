// The text converter over any bytes. Byte 0 chooses the settings: bit 0
// wrap, bit 1 prettyprint, bit 2 Latin-1, bits 3-4 the columns less one,
// bits 5-7 the characters to the inch (5 to 26); the rest is the text.
//
// The document must be 7-bit clean, and its "%%Page:" comments as many as
// its trailer counts: the text cannot reach the structure.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "filter/documents/text_document.h"
#include "fuzz/memory_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  orvex::TextSettings settings;
  settings.wrap = flags & 1;
  settings.prettyPrint = flags & 2;
  settings.encoding = flags & 4 ? orvex::TextEncoding::kLatin1 : orvex::TextEncoding::kUtf8;
  settings.columns = 1 + ((flags >> 3) & 3);
  settings.charsPerInch = 5 + 3 * (flags >> 5);
  settings.title = "fuzz (title) \\";
  settings.date = "today";
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const orvex::UniqueFd input = orvex::fuzz::MemoryFileWith("text", text);
  const orvex::UniqueFd output = orvex::fuzz::EmptyMemoryFile("ps");
  const orvex::PageFrame frame{
      .width = 612, .height = 792, .left = 18, .bottom = 36, .right = 594, .top = 756, .mediaName = "Letter"};
  if (!orvex::WriteTextDocument(input.get(), output.get(), frame, settings).ok()) std::abort();
  const std::string ps = orvex::fuzz::Contents(output.get());
  if (!orvex::fuzz::SevenBitClean(ps)) std::abort();
  int pages = 0;
  for (size_t at = ps.find("\n%%Page: "); at != std::string::npos; at = ps.find("\n%%Page: ", at + 1)) ++pages;
  if (!ps.ends_with("%%Trailer\n%%Pages: " + std::to_string(pages) + "\n%%EOF\n")) std::abort();
  return 0;
}
