// PostScript for a driverless printer that does not take PostScript: the
// stage's document made into PDF (ghostscript's pdfwrite), or into PWG
// Raster or Apple Raster (URF) (ghostscript's pwgraster and urf), the first
// of these that the printer's document-format-supported names.
//
// A raster is made at the job's resolution when the printer lists it for
// that raster, else at the printer's first; in colour (sRGB, 8 bits) when
// the printer takes it and the job does not ask for grey, else in grey
// (sGray, 8 bits). The resolution is fixed for the whole document, so a
// setpagedevice in it cannot move it off what the printer takes.
#ifndef ORVEX_PROGRAMS_IPPPRINT_CONVERSION_H_
#define ORVEX_PROGRAMS_IPPPRINT_CONVERSION_H_

#include <cups/ipp.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "programs/ippprint/job_features.h"
#include "util/status.h"
#include "util/unique_fd.h"

namespace orvex::ipp {

enum class Converter { kNone, kPdf, kPwgRaster, kUrf };

struct Delivery {
  std::string format;  // the document-format announced
  Converter converter = Converter::kNone;
};

// For a PostScript job (its head begins "%!") whose printer does not list
// application/postscript, the first of application/pdf, image/pwg-raster and
// image/urf that it lists, with its converter; otherwise the job as it is,
// as ChooseDocumentFormat (document_format.h) says, or null when that fits
// nothing.
std::optional<Delivery> ChooseDelivery(std::string_view head, const std::vector<std::string>& supported);

// The printer attributes a raster is made from, for the question about
// them.
inline constexpr const char* kRasterAttributes[] = {"pwg-raster-document-resolution-supported",
                                                     "pwg-raster-document-type-supported", "urf-supported"};

struct RasterSettings {
  Resolution resolution;
  bool color = false;
};

// Fails (kNever) when the printer names no resolution or no 8-bit grey or
// colour for the raster.
Result<RasterSettings> ChooseRaster(Converter converter, ipp_t* printer, const JobAttributes& job);

// Runs ghostscript over `document` (read from its start) into a new
// unnamed file, returned at its start; ghostscript's complaint, when it
// fails, ends the message (kNever: the same document fails again).
Result<UniqueFd> Convert(int document, Converter converter, const RasterSettings& raster);

}  // namespace orvex::ipp

#endif  // ORVEX_PROGRAMS_IPPPRINT_CONVERSION_H_
