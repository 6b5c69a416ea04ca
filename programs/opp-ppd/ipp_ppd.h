// A PPD file for a driverless printer, made from its Get-Printer-Attributes
// answer, so that the filter marks a job for it as for any PostScript
// printer and ippprint turns the stage's PostScript into what it accepts.
//
// What comes from which attribute:
//   *PageSize, *PageRegion, *ImageableArea, *PaperDimension
//       media-col-database (each size once, the first entry with margins
//       winning over a borderless one), else media-supported with the sizes
//       its self-describing names carry and media-*-margin-supported; names
//       as CUPS gives them for its table (iso_a4_210x297mm is A4,
//       na_letter_8.5x11in is Letter), every other size under its PWG name;
//   *Duplex        sides-supported / sides-default;
//   *ColorModel    print-color-mode-supported / -default (Gray, RGB);
//   *Resolution    printer-resolution-supported / -default, else
//                  pwg-raster-document-resolution-supported, else urf-supported's RS;
//   *InputSlot     media-source-supported / media-col-default's media-source;
//   *OutputBin     output-bin-supported / -default;
//   *cupsPrintQuality  print-quality-supported / -default (Draft, Normal, High);
//   (a default that is not among the choices gives way to the first choice)
//   make and model from printer-make-and-model, and
//   *orvexDocumentFormats: the printer's document-format-supported, space-separated.
// No *JCLBegin: nothing that a driverless printer would read as PJL.
//
// A printer that names no document format or no media size, or a media
// size of 0 or more than 100 m on a side, gives no PPD: the failure says
// which attribute is missing or absurd (kNever).
#ifndef ORVEX_PROGRAMS_OPP_PPD_IPP_PPD_H_
#define ORVEX_PROGRAMS_OPP_PPD_IPP_PPD_H_

#include <cups/ipp.h>

#include <string>

#include "util/status.h"

namespace orvex::ipp {

// The package-private keyword that records the printer's document formats.
inline constexpr const char* kDocumentFormatsKeyword = "orvexDocumentFormats";

// `attributes`: the printer's answer; `uri`: where it was asked, for the
// file's comments.
Result<std::string> PpdFromPrinterAttributes(ipp_t* attributes, const std::string& uri);

}  // namespace orvex::ipp

#endif  // ORVEX_PROGRAMS_OPP_PPD_IPP_PPD_H_
