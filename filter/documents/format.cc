#include "filter/documents/format.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

using namespace std::string_view_literals;

namespace orvex {
namespace {

constexpr std::string_view kUel = "\x1b%-12345X";
constexpr size_t kPdfHeaderWindow = 1024;

bool StartsWith(std::string_view bytes, std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; }

bool StartsWithNoCase(std::string_view bytes, std::string_view prefix) {
  if (bytes.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), bytes.begin(), [](char a, char b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(a) == lower(b);
  });
}

// A printer's start of job: applications and drivers put ^D (the end of a
// previous job to a serial PostScript printer) first.
std::string_view SkipControlD(std::string_view bytes) {
  while (!bytes.empty() && bytes.front() == '\x04') bytes.remove_prefix(1);
  return bytes;
}

// After the universal exit language: the PJL command lines, each "@PJL ...",
// and what follows them, which is the job in the language they entered.
// Empty when the lines do not end within the sample.
std::string_view SkipPjl(std::string_view bytes) {
  bytes.remove_prefix(kUel.size());
  for (;;) {
    while (!bytes.empty() && (bytes.front() == '\r' || bytes.front() == '\n')) bytes.remove_prefix(1);
    if (!StartsWithNoCase(bytes, "@PJL")) return bytes;
    const size_t end = bytes.find('\n');
    if (end == std::string_view::npos) return {};
    bytes.remove_prefix(end + 1);
  }
}

bool IsPostScript(std::string_view bytes) {
  return StartsWith(bytes, "%!") || StartsWith(bytes, "\xc5\xd0\xd3\xc6");
}

// PCL 5 (ESC E resets the printer, ESC & and ESC * begin its commands, ESC (
// and ESC ) choose fonts), PCL XL's stream header.
bool IsPcl(std::string_view bytes) {
  if (StartsWith(bytes, ") HP-PCL XL;")) return true;
  if (bytes.size() < 2 || bytes[0] != '\x1b') return false;
  const char c = bytes[1];
  return c == 'E' || c == '&' || c == '*' || c == '(' || c == ')';
}

// The length of the UTF-8 sequence that begins with `lead`, 0 when no
// sequence can begin with it.
size_t SequenceLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 0;
}

// Whether `bytes` is valid UTF-8 (no overlong forms, surrogates or values
// above U+10FFFF). A sequence cut by the end of the sample is valid so far
// when there is more to come.
bool IsUtf8(std::string_view bytes, bool whole) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t size = bytes.size();
  for (size_t i = 0; i < size;) {
    const size_t length = SequenceLength(p[i]);
    if (length == 0) return false;
    for (size_t k = 1; k < length; ++k) {
      if (i + k >= size) return !whole;
      uint8_t c = p[i + k];
      uint8_t low = 0x80, high = 0xbf;
      if (k == 1 && p[i] == 0xe0) low = 0xa0;
      if (k == 1 && p[i] == 0xed) high = 0x9f;
      if (k == 1 && p[i] == 0xf0) low = 0x90;
      if (k == 1 && p[i] == 0xf4) high = 0x8f;
      if (c < low || c > high) return false;
    }
    i += length;
  }
  return true;
}

// A control character that text does not hold: not tab, line feed, form
// feed, carriage return, backspace (overstrike) or escape (terminal colours
// in a saved listing).
bool IsStrayControl(uint8_t c) {
  if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '\b' || c == 0x1b) return false;
  return c < 0x20 || c == 0x7f;
}

// Text: no NUL, and at most one stray control character in 32. In Latin-1
// the C1 range counts as control too.
bool IsText(std::string_view sample, bool whole, TextEncoding* encoding) {
  size_t stray = 0, c1 = 0;
  for (char ch : sample) {
    const auto c = static_cast<uint8_t>(ch);
    if (c == 0) return false;
    if (IsStrayControl(c)) ++stray;
    if (c >= 0x80 && c <= 0x9f) ++c1;
  }
  *encoding = IsUtf8(sample, whole) ? TextEncoding::kUtf8 : TextEncoding::kLatin1;
  if (*encoding == TextEncoding::kLatin1) stray += c1;
  return stray * 32 <= sample.size();
}

struct Signature {
  std::string_view bytes;
  const char* name;
};

// Formats people send by mistake, named in the refusal so that they know
// what they sent.
constexpr std::array kKnownSignatures = {
    Signature{"\x7f" "ELF"sv, "an ELF program"},
    Signature{"\x1f\x8b"sv, "gzip-compressed data"},
    Signature{"BZh"sv, "bzip2-compressed data"},
    Signature{"\xfd" "7zXZ"sv, "xz-compressed data"},
    Signature{"(\xb5/\xfd"sv, "zstd-compressed data"},
    Signature{"PK\x03\x04"sv, "a ZIP archive or an office document"},
    Signature{"7z\xbc\xaf"sv, "a 7-Zip archive"},
    Signature{"\xd0\xcf\x11\xe0"sv, "an old Microsoft Office document"},
    Signature{"GIF8"sv, "a GIF image"},
    Signature{"II*\0"sv, "a TIFF image"},
    Signature{"MM\0*"sv, "a TIFF image"},
    Signature{"RIFF"sv, "a RIFF file (WebP image, WAVE or AVI)"},
    Signature{"\0\0\0"sv, "binary data"},
};

}  // namespace

DocumentKind DetectFormat(std::string_view sample, bool whole) {
  if (sample.empty()) return {DocumentFormat::kEmpty};
  std::string_view bytes = SkipControlD(sample);
  if (StartsWith(bytes, kUel)) {
    return {IsPostScript(SkipPjl(bytes)) ? DocumentFormat::kPostScript : DocumentFormat::kPrinterLanguage};
  }
  if (IsPostScript(bytes)) return {DocumentFormat::kPostScript};
  if (sample.substr(0, kPdfHeaderWindow).find("%PDF-") != std::string_view::npos) return {DocumentFormat::kPdf};
  if (StartsWith(sample, "\xff\xd8\xff")) return {DocumentFormat::kJpeg};
  if (StartsWith(sample, "\x89PNG\r\n\x1a\n")) return {DocumentFormat::kPng};
  if (IsPcl(bytes)) return {DocumentFormat::kPrinterLanguage};
  DocumentKind text{DocumentFormat::kText};
  if (IsText(sample, whole, &text.encoding)) return text;
  return {DocumentFormat::kUnknown};
}

std::string DescribeRefusedDocument(std::string_view sample) {
  if (sample.empty()) return "the document is empty";
  std::string line = "the document is not PostScript, PDF, text, JPEG or PNG (it starts with bytes";
  for (size_t i = 0; i < std::min<size_t>(sample.size(), 4); ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02x", static_cast<uint8_t>(sample[i]));
    line += hex;
  }
  for (const Signature& known : kKnownSignatures) {
    if (StartsWith(sample, known.bytes)) {
      line += ": ";
      line += known.name;
      line += '?';
      break;
    }
  }
  return line + ")";
}

const char* FormatName(DocumentFormat format) {
  switch (format) {
    case DocumentFormat::kPostScript: return "PostScript";
    case DocumentFormat::kPdf: return "PDF";
    case DocumentFormat::kText: return "text";
    case DocumentFormat::kJpeg: return "JPEG";
    case DocumentFormat::kPng: return "PNG";
    case DocumentFormat::kPrinterLanguage: return "printer language";
    case DocumentFormat::kEmpty: return "empty";
    case DocumentFormat::kUnknown: break;
  }
  return "unknown";
}

}  // namespace orvex
