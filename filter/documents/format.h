// What kind of document a job is, from its first bytes alone (a file name
// says nothing a spooler can trust), and the one line that tells a person
// why a document the package cannot print was refused.
//
// The sample is the job's first kFormatSampleBytes bytes, or all of it when
// shorter. The answer depends on nothing else, so the same bytes always
// take the same road.
#ifndef ORVEX_FILTER_DOCUMENTS_FORMAT_H_
#define ORVEX_FILTER_DOCUMENTS_FORMAT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace orvex {

// How many of the job's first bytes decide its format.
inline constexpr size_t kFormatSampleBytes = 4096;

enum class DocumentFormat {
  kPostScript,  // "%!" (or a DOS EPS header), also after ^D or a PJL prologue
  kPdf,         // "%PDF-" within the first 1024 bytes
  kText,        // no NUL, nearly all printable characters
  kJpeg,
  kPng,
  kPrinterLanguage,  // PCL, PCL XL or any PJL-wrapped job that is not PostScript
  kEmpty,            // not one byte
  kUnknown,          // none of these: refused
};

enum class TextEncoding { kUtf8, kLatin1 };

struct DocumentKind {
  DocumentFormat format = DocumentFormat::kUnknown;
  // Meaningful for kText: Latin-1 when the sample is not valid UTF-8.
  TextEncoding encoding = TextEncoding::kUtf8;

  bool operator==(const DocumentKind&) const = default;
};

// The kind of the document whose first bytes are `sample`. `whole` says the
// sample is the entire document, so a UTF-8 sequence cut at its end is an
// error rather than the start of the next block.
DocumentKind DetectFormat(std::string_view sample, bool whole);

// For a document that is refused (kEmpty, kUnknown): what was found, one
// line without a line end, e.g. "the document is not PostScript, PDF, text,
// JPEG or PNG (it starts with bytes 7f 45 4c 46: an ELF program?)".
std::string DescribeRefusedDocument(std::string_view sample);

// "PostScript", "PDF", ...: the format's name in a message.
const char* FormatName(DocumentFormat format);

}  // namespace orvex

#endif  // ORVEX_FILTER_DOCUMENTS_FORMAT_H_
