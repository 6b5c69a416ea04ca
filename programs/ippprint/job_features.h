// The job's marked choices, as the stage wrote them into the PostScript
// (a "%%BeginFeature: *Keyword Choice" comment around each feature's code),
// and the IPP job attributes a driverless printer gets for them.
//
// The comments are read from the document's start up to the end of its
// setup (%%EndSetup, or the first %%Page: when there is no setup): the
// document's own choices, not a page's. The choice names are those of a PPD
// that opp-ppd --from-ipp made (programs/opp-ppd/ipp_ppd.h):
//   PageSize A4           media iso_a4_210x297mm (a PWG name stays as it is);
//                         with InputSlot, media-col {media-size-name, media-source}
//   Duplex None / DuplexNoTumble / DuplexTumble
//                         sides one-sided / two-sided-long-edge / two-sided-short-edge
//   ColorModel Gray / RGB print-color-mode monochrome / color
//   cupsPrintQuality Draft / Normal / High   print-quality 3 / 4 / 5
//   OutputBin BIN         output-bin BIN
//   NumCopies N           copies N
//   Resolution 300dpi / 600x300dpi   the resolution a raster is made at
// Other choices and unknown names add nothing.
#ifndef ORVEX_PROGRAMS_IPPPRINT_JOB_FEATURES_H_
#define ORVEX_PROGRAMS_IPPPRINT_JOB_FEATURES_H_

#include <cups/ipp.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orvex::ipp {

// Keyword (without the star) to choice, the last comment of a keyword winning.
using DocumentFeatures = std::map<std::string, std::string>;

// Whether `prolog` reaches the end of the document's setup, so that more of
// the document would add no feature.
bool SetupEnds(std::string_view prolog);

DocumentFeatures ReadDocumentFeatures(std::string_view prolog);

struct Resolution {
  int x = 0;
  int y = 0;
  bool operator==(const Resolution&) const = default;
};

struct JobAttributes {
  std::optional<std::string> media;  // PWG name
  std::optional<std::string> mediaSource;
  std::optional<std::string> sides;
  std::optional<std::string> colorMode;
  std::optional<int> quality;
  std::optional<std::string> outputBin;
  std::optional<int> copies;
  std::optional<Resolution> resolution;
};

JobAttributes JobAttributesFor(const DocumentFeatures& features);

// Adds the job template attributes (all but the resolution) to `request`.
void AddJobAttributes(ipp_t* request, const JobAttributes& attributes);

}  // namespace orvex::ipp

#endif  // ORVEX_PROGRAMS_IPPPRINT_JOB_FEATURES_H_
