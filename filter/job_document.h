// The job's document on its way to the PostScript stage: its format learnt
// from its first bytes, and a stream that the stage reads as a DSC
// document (or, for a printer's own language, the job's bytes as they
// came). This is the one place that sends each format down its road:
//
//   PostScript, printer language   the job itself, from its first byte
//   PDF                             pdftops's document (documents/pdf_document.h)
//   text, JPEG, PNG                 the package's own converters' document
//                                   (documents/text_document.h, image_document.h)
//   anything else                   refused before anything is printed
//
// Reading the first bytes must not cost the stage the job's start: a job
// in a regular file (lpd, LPRng) is read again from where it began; a job
// on a pipe (CUPS, through opp-cups) reaches the stage through a pipe of
// its own, fed with those first bytes and then the rest by a thread that
// does nothing else.
#ifndef ORVEX_FILTER_JOB_DOCUMENT_H_
#define ORVEX_FILTER_JOB_DOCUMENT_H_

#include <cstdio>
#include <memory>
#include <string_view>

#include "filter/documents/format.h"
#include "filter/documents/page_frame.h"
#include "util/status.h"
#include "util/unique_fd.h"

namespace orvex {

struct PrinterEntry;
class InputFeeder;

// The media size and imageable area of the size marked in the printer's
// PPD (the job's media when it chose one), in points; US Letter, all of it
// imageable, for a printer without a PPD or a marked size.
PageFrame FrameForPrinter(const PrinterEntry& entry);

class JobDocument {
 public:
  // Reads the first bytes of `input` (the job's standard input), learns the
  // format and prepares the stream the stage reads. A document that cannot
  // be printed fails with Never and the line that says why ("the document
  // is empty", pdftops's reason...); one that could not be read or kept
  // fails with TryLater. `title` (the job's name) heads a text document's
  // pages with prettyprint, unless the job's options give a title.
  static Result<JobDocument> Open(const PrinterEntry& entry, FILE* input, std::string_view title = {});

  JobDocument(JobDocument&&) noexcept;
  JobDocument& operator=(JobDocument&&) noexcept;
  ~JobDocument();

  DocumentKind kind() const { return kind_; }
  // What the stage reads; nothing may be read from it before.
  FILE* stream() const { return owned_ ? owned_.get() : input_; }

  // After the stream was printed: ends the feeding of a piped job. Failed
  // (TryLater) when the job could not be read to its end.
  Status Finish();

 private:
  JobDocument(DocumentKind kind, FILE* input);
  DocumentKind kind_;
  FILE* input_;
  Stream owned_;
  std::unique_ptr<InputFeeder> feeder_;
};

}  // namespace orvex

#endif  // ORVEX_FILTER_JOB_DOCUMENT_H_
