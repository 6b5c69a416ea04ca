// The PostScript stage's rewrite of one document: the printer's feature
// code where a PostScript printer expects it, copies, and the page options.
//
// It works from plain settings (StageSettings) and two descriptors and
// knows nothing of configurations or PPD files. It promises:
// - Data that does not begin with "%!" passes byte for byte.
// - A document that follows the Document Structuring Conventions (3.0: a
//   "%!PS-Adobe-" header and %%Page comments) gets the prolog code before
//   %%EndProlog, the set-up code (with copies) at the end of its set-up
//   section (one is made before the first page when it has none), the page
//   set-up code in every page's set-up section, each piece in
//   `[{ ... } stopped cleartomark` between %%BeginFeature and %%EndFeature;
//   pages selected, ordered and laid out as the page options say (a page
//   placed otherwise than as it is runs inside PostScript procedures the
//   set-up defines, which hold back its showpage until its sheet is full);
//   the first-sheet code right after the %%Page comment of the first side
//   of every copy and the code that undoes it after that of the second; and
//   "%%Pages: (atend)" in the header with the true count in the trailer.
// - Two-sided output whose copy has an odd number of sides gets blank
//   sides: in order one after each copy but the last, in reverse one before
//   each copy (the blank back of its last sheet).
// - Any other PostScript gets all of that code right after its header
//   comments and passes otherwise unchanged.
// - The document is read as a stream. Pages wait only where reverse order or
//   repeated copies need them, and then in an unnamed temporary file; the
//   part before the first page waits in memory up to a few megabytes.
// - The end of the input ends the last page, and an embedded document or
//   a %%BeginData/%%BeginBinary section still open: many programs write no
//   trailer, and the stage then writes one with the count itself.
// - A document it cannot rewrite faithfully (a %%Page comment has no
//   number, binary data follows the header of a DSC document...) ends the
//   run with a failed Status; the output then stops where the fault was found
//   and never gets a trailer that would make it look complete.
#ifndef ORVEX_PROGRAMS_PSTOPS_REWRITER_H_
#define ORVEX_PROGRAMS_PSTOPS_REWRITER_H_

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/page_options.h"
#include "util/page_counts.h"
#include "util/status.h"

namespace orvex::pstops {

// One printer feature: a PPD option keyword (without '*'), the choice, and
// the PostScript that selects it.
struct Feature {
  std::string keyword;
  std::string choice;
  std::string code;
};

struct StageSettings {
  // Each list in the order the code must run (order dependency).
  std::vector<Feature> prologFeatures;
  std::vector<Feature> setupFeatures;  // DocumentSetup and AnySetup
  std::vector<Feature> pageSetupFeatures;
  int copies = 1;
  // Collated copies that the printer cannot make itself: the document's
  // pages are sent once per copy instead of asking for NumCopies.
  bool repeatCopies = false;
  // Two-sided printing: a repeated copy with an odd number of sheets is
  // followed by a blank one, so the next copy starts on a front side.
  bool duplex = false;
  PageOptions pages;
  // The marked page size's printable area (left, bottom, right, top) in
  // points, where the PPD gives one: fit-to-page scales into it and
  // page-label writes inside it.
  std::optional<std::array<float, 4>> imageableArea;
  // Code for the first sheet of every copy only (a first page from another
  // tray), and the code that undoes it on the sheet after.
  std::vector<Feature> firstSheetFeatures;
  std::vector<Feature> laterSheetFeatures;
};

struct RewriteOutcome {
  // Failed (Never, or TryLater for a file system that failed the stage)
  // when the document was not written whole; the message says why.
  Status status;
  // Things asked for that this document cannot have; the job still prints.
  std::vector<std::string> warnings;
  // What was printed (util/page_counts.h): nullopt for a document without
  // %%Page comments, whose pages the stage cannot see. After a failure,
  // what went out of one copy before it; nothing of pages that were
  // waiting in a temporary file.
  std::optional<PageCounts> counts;
};

RewriteOutcome RewriteDocument(const StageSettings& settings, int input, int output);

// `code` between the feature comments, inside `[{ ... } stopped cleartomark`.
std::string FeatureText(std::string_view keyword, std::string_view choice, std::string_view code);

}  // namespace orvex::pstops

#endif  // ORVEX_PROGRAMS_PSTOPS_REWRITER_H_
