// Plain text to PostScript: the package's own text printing. It owns the
// text options (their names and values are those CUPS's text printing
// knows) and the layout of text on the sheet; it knows no PPD, spooler or
// filter: the sheet comes as a PageFrame, the text from a descriptor.
//
// What it promises:
// - A DSC 3.0 document: a header with %%BoundingBox, %%DocumentMedia and
//   "%%Pages: (atend)", a prolog, "%%Page: n n" for every page, a trailer
//   with the count; 7-bit clean, so the PostScript stage can select, order
//   and lay out its pages like any other document's.
// - Courier, cpi characters to the inch and lpi lines, in `columns`
//   columns two characters apart; tabs stop every 8 characters; a form feed
//   ends the page; a carriage return alone and a backspace move back on the
//   line (what follows is printed over it); a line too long goes on to the
//   next (wrap, the default) or is cut.
// - Characters of Latin-1 and those of Windows-1252 that Courier has
//   (curly quotes, dashes, bullet...) are printed; any other character as
//   '?'; other control characters are left out. A page ends with a form
//   feed or when it is full; the end of the text does not start a page, so
//   empty text gives a document of no pages.
// - With prettyprint, every page has a header line: date, title and page
//   number.
// - Streaming: memory does not grow with the input.
#ifndef ORVEX_FILTER_DOCUMENTS_TEXT_DOCUMENT_H_
#define ORVEX_FILTER_DOCUMENTS_TEXT_DOCUMENT_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "filter/documents/format.h"
#include "filter/documents/page_frame.h"
#include "util/status.h"

namespace orvex {

struct TextSettings {
  double charsPerInch = 10;  // cpi
  double linesPerInch = 6;   // lpi
  int columns = 1;
  // Margins from the media's edges, in points; unset: the frame's
  // imageable area.
  std::optional<double> pageLeft, pageRight, pageTop, pageBottom;
  bool wrap = true;
  bool prettyPrint = false;
  std::string title;  // for the header and %%Title
  std::string date;   // for the header
  // As format detection found it. In UTF-8 a byte that is no part of a
  // well-formed sequence is read as Latin-1, so a text that turns out not
  // to be UTF-8 after the part detection looked at still prints.
  TextEncoding encoding = TextEncoding::kUtf8;

  // The settings from job options: cpi, lpi, columns, page-left,
  // page-right, page-top, page-bottom, wrap, prettyprint, title and date;
  // `option` gives an option's value or null when it was not given. The
  // date is now, in local time, unless given. A value it cannot use gives
  // Never with "name=value: reason".
  static Result<TextSettings> FromOptions(const std::function<const char*(std::string_view name)>& option);
};

// Reads text from `input_fd` to its end and writes the PostScript document
// to `output_fd`. Never when the margins leave no room for a character; a
// failed read or write is reported as such. After a failure the output
// holds an incomplete document.
Status WriteTextDocument(int input_fd, int output_fd, const PageFrame& frame, const TextSettings& settings);

}  // namespace orvex

#endif  // ORVEX_FILTER_DOCUMENTS_TEXT_DOCUMENT_H_
