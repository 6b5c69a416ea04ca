// PDF to PostScript, by poppler's pdftops: the converter Debian's print
// servers use for PostScript printers, which stops with an error on a PDF
// it cannot read whole (ghostscript's ps2write prints what it could save of
// a damaged file and says it succeeded).
//
// The conversion runs to its end before the caller sends anything to the
// printer, into an unnamed temporary file: a PDF that cannot be printed is
// refused whole, with pdftops's own reason, and never leaves a half job
// on the printer.
#ifndef ORVEX_FILTER_DOCUMENTS_PDF_DOCUMENT_H_
#define ORVEX_FILTER_DOCUMENTS_PDF_DOCUMENT_H_

#include <string>

#include "filter/documents/page_frame.h"
#include "util/status.h"
#include "util/unique_fd.h"

namespace orvex {

// The converter: "pdftops" is looked for along PATH.
inline constexpr const char* kPdfConverter = "pdftops";

// Converts the PDF in the regular file open at `pdf` (read from its start,
// by name through /dev/fd, as pdftops must seek) into a DSC PostScript
// document whose pages are laid out on `frame`'s media. Returns the
// document's file, at its start. Never, with pdftops's last line of error,
// for a PDF that cannot be converted (damaged, encrypted with a password);
// TryLater when the converter cannot run or has no room for its output.
Result<UniqueFd> ConvertPdf(int pdf, const PageFrame& frame, const std::string& converter = kPdfConverter);

}  // namespace orvex

#endif  // ORVEX_FILTER_DOCUMENTS_PDF_DOCUMENT_H_
