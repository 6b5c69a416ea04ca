// JPEG and PNG pictures to PostScript, one picture on one page. It owns the
// image options (as CUPS's image printing names them), where a picture
// lands on the sheet, and the reading of the two formats; it knows no PPD,
// spooler or filter.
//
// What it promises:
// - A DSC 3.0 document of one page, 7-bit clean (ASCII85), that marks
//   nothing outside the frame's imageable area.
// - JPEG goes to the printer as it is (DCTDecode): only its header is read,
//   for the size, the colour components, the resolution and the EXIF
//   orientation a camera records (the picture is printed the right way
//   up). Baseline,
//   extended and progressive JPEG with 1, 3 or 4 components of 8 bits;
//   the rest is refused, as is a file that ends before its end marker.
// - PNG is decoded with libpng one row at a time (interlaced pictures as a
//   whole, within kMaxDecodedBytes); transparency is laid on white. Its
//   samples go as they are to a level 2 printer, compressed to level 3.
// - A picture of more than kMaxPixels pixels, or wider or higher than
//   kMaxSide, is refused from its header, before memory is spent on it.
// - Every refusal is a Never status of one line. A picture in a regular
//   file is read through before a byte is written (the JPEG's structure to
//   its end marker, the PNG's chunks and their check sums), so a damaged or
//   truncated file gives no output at all; only damage inside PNG's
//   compressed data that its check sums do not show is found while writing.
//   From a pipe the page may have begun when the damage is found.
// - Placement: the picture fills the imageable area keeping its
//   proportions (fit-to-page, the default), or takes `scaling` percent of
//   that size, or its size at `ppi` pixels to the inch, or its own recorded
//   size (fit-to-page=false); a picture larger than the area is made to fit,
//   except by a scaling above 100, which is cut at the area's edges. It
//   lies at `position` in the area and is turned a quarter when that makes
//   it larger, unless the job asks for an orientation
//   (orientation-requested, landscape): the PostScript stage turns and
//   mirrors the pages of every document as the job asks, these pictures'
//   among them, so the picture is laid out as it is for the stage to turn.
#ifndef ORVEX_FILTER_DOCUMENTS_IMAGE_DOCUMENT_H_
#define ORVEX_FILTER_DOCUMENTS_IMAGE_DOCUMENT_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "filter/documents/page_frame.h"
#include "util/status.h"

namespace orvex {

enum class ImageKind { kJpeg, kPng };

// A printer decodes what it is sent; a picture past these costs it (or the
// PNG decoder here) more memory than any print needs: 8192 x 16384 pixels
// is more than an A3 sheet at 600 pixels to the inch.
inline constexpr unsigned long long kMaxPixels = 1ull << 27;
inline constexpr unsigned kMaxSide = 65535;
inline constexpr size_t kMaxDecodedBytes = size_t{256} << 20;

// The turn of a picture on the page: a quarter counter-clockwise when
// that makes it larger (kAuto), never, or always.
enum class ImageTurn { kAuto, kNone, kQuarter };

struct ImageSettings {
  bool fitToPage = true;
  std::optional<double> scaling;  // percent of the fitted size
  std::optional<double> ppi;
  // Where in the area: 0 left or bottom, 0.5 centre, 1 right or top.
  double alignX = 0.5, alignY = 0.5;
  ImageTurn turn = ImageTurn::kAuto;
  std::string title;  // for %%Title
  // The printer's PostScript language level (the PPD's *LanguageLevel):
  // from 3 on, decoded pictures go compressed (FlateDecode).
  int languageLevel = 2;

  // The settings from job options: fit-to-page, scaling (1-800), ppi,
  // position (center, top, bottom, left, right, top-left, top-right,
  // bottom-left, bottom-right), orientation-requested (3-6, as IPP) and
  // landscape (only whether they are given) and title; `option` gives an
  // option's value or null.
  // A value it cannot use gives Never with "name=value: reason".
  static Result<ImageSettings> FromOptions(const std::function<const char*(std::string_view name)>& option);
};

// What the placement needs to know of a picture.
struct ImageShape {
  unsigned width = 0, height = 0;  // pixels
  double ppiX = 0, ppiY = 0;       // as the file records them; 0: not recorded
};

// Where a picture lands: the box it fills on the sheet, in points, and its
// turn (never kAuto).
struct ImagePlacement {
  double x = 0, y = 0, width = 0, height = 0;
  ImageTurn turn = ImageTurn::kNone;
};
ImagePlacement PlaceImage(const PageFrame& frame, const ImageSettings& settings, const ImageShape& shape);

// Reads a picture of `kind` from `input_fd` and writes the PostScript
// document to `output_fd`. After a failure the output may hold an
// incomplete document, which the caller must not print.
Status WriteImageDocument(int input_fd, int output_fd, ImageKind kind, const PageFrame& frame,
                          const ImageSettings& settings);

}  // namespace orvex

#endif  // ORVEX_FILTER_DOCUMENTS_IMAGE_DOCUMENT_H_
