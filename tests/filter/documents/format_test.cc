// The format of a document from its first bytes.
#include "filter/documents/format.h"

#include <gtest/gtest.h>

#include <string>

namespace orvex {
namespace {

using namespace std::string_literals;

// Feeds byte strings to DetectFormat and compares the kind it returns, format and text encoding,
// with the one expected. The table covers marks at the start, marks behind a prefix, and bytes
// that have no mark and must be judged as text or not. A second test shows that the flag after the
// bytes changes the verdict on a sample that ends inside a UTF-8 sequence. The last one checks the
// message DescribeRefusedDocument builds from a document's first bytes.
TEST(DetectFormatTest, EachFormatFromItsBytes) {
  // The mark begins at offset 1000 here and still makes a PDF; at offset 1024, in the next string,
  // the same bytes count as plain text.
  const std::string pdf_late = std::string(1000, ' ') + "%PDF-1.7\n";
  const std::string pdf_too_late = std::string(1024, ' ') + "%PDF-1.7\n";
  struct Case {
    const char* what;
    // A std::string, because some cases hold NUL bytes: cut at its NUL, "text\0more" would be the
    // plain text "text" and no longer test the refusal.
    std::string bytes;
    DocumentKind kind;
  } cases[] = {
      {"PostScript", "%!PS-Adobe-3.0\n", {DocumentFormat::kPostScript}},
      {"PostScript after ^D", "\x04\x04%!PS\n", {DocumentFormat::kPostScript}},
      {"DOS EPS", "\xc5\xd0\xd3\xc6\x20\0\0\0"s, {DocumentFormat::kPostScript}},
      {"PJL-wrapped PostScript",
       "\x1b%-12345X@PJL JOB\r\n@PJL ENTER LANGUAGE = POSTSCRIPT\r\n%!PS\n",
       {DocumentFormat::kPostScript}},
      {"PJL-wrapped PCL", "\x1b%-12345X@PJL ENTER LANGUAGE = PCL\n\x1b" "E\x1b&l0O", {DocumentFormat::kPrinterLanguage}},
      {"PJL lines longer than the sample", "\x1b%-12345X@PJL COMMENT " + std::string(5000, 'x'),
       {DocumentFormat::kPrinterLanguage}},
      {"PCL reset", "\x1b" "E\x1b&l1O text", {DocumentFormat::kPrinterLanguage}},
      {"PCL XL", ") HP-PCL XL;2;0\n", {DocumentFormat::kPrinterLanguage}},
      {"PDF", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n", {DocumentFormat::kPdf}},
      {"PDF after junk", pdf_late, {DocumentFormat::kPdf}},
      {"JPEG", "\xff\xd8\xff\xe0\0\x10JFIF"s, {DocumentFormat::kJpeg}},
      {"PNG", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, {DocumentFormat::kPng}},
      {"ASCII text", "Dear Sir,\n\tthe invoice\f", {DocumentFormat::kText, TextEncoding::kUtf8}},
      {"UTF-8 text", "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac\n", {DocumentFormat::kText, TextEncoding::kUtf8}},
      {"Latin-1 text", "Gr\xfc\xdf" "e aus K\xf6ln\n", {DocumentFormat::kText, TextEncoding::kLatin1}},
      {"overlong UTF-8 is Latin-1", "a \xc0\xaf b\n", {DocumentFormat::kText, TextEncoding::kLatin1}},
      {"surrogate in UTF-8 is Latin-1", "a \xed\xa0\x80 b, and more words to read than that\n", {DocumentFormat::kText, TextEncoding::kLatin1}},
      {"text with the %PDF- mark too late", pdf_too_late, {DocumentFormat::kText}},
      {"empty", "", {DocumentFormat::kEmpty}},
      {"a NUL", "text\0more"s, {DocumentFormat::kUnknown}},
      {"ELF", "\x7f" "ELF\x02\x01\x01\0\0\0\0\0"s, {DocumentFormat::kUnknown}},
      {"gzip", "\x1f\x8b\x08\x08\xcf", {DocumentFormat::kUnknown}},
      {"controls", std::string(40, 'a') + std::string(4, '\x01'), {DocumentFormat::kUnknown}},
      {"only ^D", "\x04", {DocumentFormat::kUnknown}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DetectFormat(c.bytes, true), c.kind) << c.what;
  }
}

TEST(DetectFormatTest, UtfSequenceCutByTheSampleIsTextWhenMoreFollows) {
  // Exactly kFormatSampleBytes long: the last byte, e2, opens a three-byte UTF-8 sequence whose
  // other two bytes fall outside the sample.
  const std::string sample = std::string(kFormatSampleBytes - 1, 'a') + "\xe2";
  EXPECT_EQ(DetectFormat(sample, false), (DocumentKind{DocumentFormat::kText, TextEncoding::kUtf8}));
  // With true nothing follows to complete the sequence, so the text cannot be UTF-8 and e2 is
  // taken as a Latin-1 letter.
  EXPECT_EQ(DetectFormat(sample, true), (DocumentKind{DocumentFormat::kText, TextEncoding::kLatin1}));
}

TEST(DescribeRefusedDocumentTest, NamesWhatWasFound) {
  EXPECT_EQ(DescribeRefusedDocument(""), "the document is empty");
  // Six bytes go in, but the message shows four. The literal is split because E is a hex digit and
  // would join the \x7f escape.
  EXPECT_EQ(DescribeRefusedDocument("\x7f" "ELF\x02\x01"),
            "the document is not PostScript, PDF, text, JPEG or PNG (it starts with bytes 7f 45 4c 46: "
            "an ELF program?)");
  EXPECT_EQ(DescribeRefusedDocument("\x01\x02"s),
            "the document is not PostScript, PDF, text, JPEG or PNG (it starts with bytes 01 02)");
  // Without the s suffix the argument would end at its first NUL and be reported as empty.
  EXPECT_EQ(DescribeRefusedDocument("\0\0\0\x07"s),
            "the document is not PostScript, PDF, text, JPEG or PNG (it starts with bytes 00 00 00 07: "
            "binary data?)");
}

}  // namespace
}  // namespace orvex
