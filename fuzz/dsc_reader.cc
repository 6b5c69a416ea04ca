// The PostScript stage's DSC reader and the rewrite behind it over any
// bytes. The input is
//
//   byte 0     the settings: bits 0-1 number-up (1, 2, 4, 1), bits 2-3
//              page-set (all, odd, even, all), bit 4 reverse order, bit 5
//              repeated copies, bit 6 duplex, bit 7 printer features
//   byte 1     bits 0-1 copies less one, bits 2-5 the size of each read
//              the document arrives in, as a power of two
//   then       the page-ranges text up to a line feed (none when empty)
//   the rest   the document
//
// The document comes through a packet socket, one packet per read, so that
// the reader meets lines and comments cut where the input says, as it
// would from a pipe. All packets are sent before the reading starts, so the
// reads are the same at every run; to fit in the socket's buffer they are
// at most 64, and larger than the input asks when the document is long. A
// packet that met less room than its size in the reader's buffer would lose
// its rest, so documents stay within 64 KB, well under the buffer.
//
// The reader alone must hand back exactly the bytes it read; a document
// that does not begin with "%!" must pass the rewrite unchanged.
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "programs/pstops/dsc_reader.h"
#include "config/page_options.h"
#include "fuzz/memory_files.h"
#include "programs/pstops/rewriter.h"
#include "util/unique_fd.h"

namespace {

using orvex::pstops::Piece;

constexpr size_t kMaxDocument = 64 * 1024;
constexpr size_t kMaxPackets = 64;

// A descriptor that reads `bytes` in pieces of `chunk` bytes; invalid when
// the socket would not take them all.
orvex::UniqueFd Packets(std::string_view bytes, size_t chunk) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  orvex::UniqueFd reader(fds[0]), writer(fds[1]);
  const int room = 1 << 20;
  setsockopt(writer.get(), SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  chunk = std::max(chunk, (bytes.size() + kMaxPackets - 1) / kMaxPackets);
  for (size_t at = 0; at < bytes.size(); at += chunk) {
    std::string_view piece = bytes.substr(at, chunk);
    if (send(writer.get(), piece.data(), piece.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) return {};
  }
  return reader;
}

bool CheckReader(std::string_view document, size_t chunk) {
  orvex::UniqueFd input = Packets(document, chunk);
  if (!input) return false;
  orvex::pstops::DscReader reader(input.get());
  std::string read;
  for (Piece piece = reader.Next(); piece.kind != Piece::Kind::End; piece = reader.Next()) {
    if (piece.bytes.empty()) std::abort();
    if (piece.kind == Piece::Kind::Comment && !piece.bytes.starts_with("%%")) std::abort();
    read += piece.bytes;
  }
  if (read != document) std::abort();
  return true;
}

orvex::pstops::StageSettings Settings(uint8_t flags, uint8_t counts) {
  orvex::pstops::StageSettings settings;
  settings.copies = 1 + (counts & 3);
  settings.repeatCopies = flags & 0x20;
  settings.duplex = flags & 0x40;
  if (flags & 0x80) {
    settings.prologFeatures.push_back({"Resolution", "600dpi", "<< /HWResolution [600 600] >> setpagedevice"});
    settings.setupFeatures.push_back({"Duplex", "DuplexNoTumble", "<< /Duplex true /Tumble false >> setpagedevice"});
    settings.pageSetupFeatures.push_back({"InputSlot", "Upper", "<< /MediaPosition 0 >> setpagedevice\r"});
  }
  return settings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const uint8_t flags = data[0];
  const size_t chunk = size_t{1} << ((data[1] >> 2) & 15);
  const size_t line_end = input.find('\n', 2);
  if (line_end == std::string_view::npos) return 0;
  const std::string ranges(input.substr(2, line_end - 2));
  const std::string_view document = input.substr(line_end + 1);
  if (document.size() > kMaxDocument) return 0;

  static const char* const kNumberUp[] = {"1", "2", "4", "1"};
  static const char* const kPageSet[] = {"all", "odd", "even", "all"};
  orvex::PageOptionTexts texts;
  texts.pageRanges = ranges.empty() ? nullptr : ranges.c_str();
  texts.numberUp = kNumberUp[flags & 3];
  texts.pageSet = kPageSet[(flags >> 2) & 3];
  texts.outputOrder = flags & 0x10 ? "reverse" : "normal";
  orvex::Result<orvex::PageOptions> pages = orvex::ParsePageOptions(texts);
  if (!pages.ok()) return 0;

  if (!CheckReader(document, chunk)) return 0;

  orvex::pstops::StageSettings settings = Settings(flags, data[1]);
  settings.pages = *pages;
  orvex::UniqueFd source = Packets(document, chunk);
  const orvex::UniqueFd output = orvex::fuzz::EmptyMemoryFile("rewritten");
  if (!source) std::abort();
  const orvex::pstops::RewriteOutcome outcome = orvex::pstops::RewriteDocument(settings, source.get(), output.get());
  if (outcome.status.ok() && !document.starts_with("%!") && orvex::fuzz::Contents(output.get()) != document) {
    std::abort();
  }
  return 0;
}
