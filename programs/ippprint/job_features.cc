/*
 * Turns the feature comments at the start of a PostScript job into attributes of an IPP request,
 * in three steps that share no state. ReadDocumentFeatures scans the text into a map,
 * JobAttributesFor translates the map's choices into optional IPP values, and AddJobAttributes
 * writes those that are set into a request. A choice that cannot be translated mostly leaves its
 * value unset, so the request does not mention it. SetupEnds lets a caller that reads the job
 * piece by piece know when the scan has all it needs.
 */
#include "programs/ippprint/job_features.h"

#include <cups/cups.h>

#include <charconv>

#include "ipp/handles.h"

namespace orvex::ipp {
namespace {

constexpr std::string_view kFeature = "%%BeginFeature: *";

// Where the document's own setup ends: its %%EndSetup, or its first page.
size_t SetupEnd(std::string_view prolog) {
  // The marks are tried in order, so %%EndSetup wins even when a %%Page: comes before it. The
  // leading newline keeps text in the middle of a line from matching.
  for (std::string_view mark : {"\n%%EndSetup", "\n%%Page:"}) {
    if (size_t at = prolog.find(mark); at != std::string_view::npos) return at;
  }
  return std::string_view::npos;
}

// Takes a positive decimal number that fills the whole text: "300" gives 300, while "", "0", "-2",
// "3a" and a value too large for an int give nothing.
std::optional<int> Number(std::string_view text) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || value <= 0) return std::nullopt;
  return value;
}

std::string PwgMedia(const std::string& ppd_name) {
  // A name that is already PWG's (opp-ppd keeps those of sizes outside
  // CUPS's table) goes as it is.
  if (ppd_name.find('_') != std::string::npos) return ppd_name;
  pwg_media_t* media = pwgMediaForPPD(ppd_name.c_str());
  // A name that CUPS cannot map goes out unchanged.
  return media && media->pwg ? media->pwg : ppd_name;
}

std::optional<Resolution> ResolutionNamed(std::string_view name) {
  if (!name.ends_with("dpi")) return std::nullopt;
  name.remove_suffix(3);
  // "600x300dpi" is "600x300" by now and splits into 600 and 300. "300dpi" has no x, so substr
  // takes all of "300" and the one number serves both directions.
  const size_t x = name.find('x');
  std::optional<int> across = Number(name.substr(0, x));
  std::optional<int> down = x == std::string_view::npos ? across : Number(name.substr(x + 1));
  if (!across || !down) return std::nullopt;
  return Resolution{*across, *down};
}

}  // namespace

bool SetupEnds(std::string_view prolog) { return SetupEnd(prolog) != std::string_view::npos; }

DocumentFeatures ReadDocumentFeatures(std::string_view prolog) {
  DocumentFeatures features;
  // Without an end of setup the length is npos, which keeps the whole text.
  prolog = prolog.substr(0, SetupEnd(prolog));
  for (size_t at = prolog.find(kFeature); at != std::string_view::npos; at = prolog.find(kFeature, at + 1)) {
    // Only a comment that starts its line counts; the search then resumes one byte further on.
    if (at > 0 && prolog[at - 1] != '\n' && prolog[at - 1] != '\r') continue;
    std::string_view line = prolog.substr(at + kFeature.size());
    line = line.substr(0, line.find_first_of("\r\n"));
    const size_t space = line.find(' ');
    if (space == std::string_view::npos || space == 0) continue;
    std::string_view choice = line.substr(space + 1);
    // For a choice of blanks alone, find_last_not_of gives npos, and adding 1 wraps to 0: the
    // choice becomes empty, which JobAttributesFor treats as not made.
    choice = choice.substr(0, choice.find_last_not_of(" \t") + 1);
    features[std::string(line.substr(0, space))] = std::string(choice);
  }
  return features;
}

JobAttributes JobAttributesFor(const DocumentFeatures& features) {
  JobAttributes job;
  auto find = [&](const char* keyword) -> const std::string* {
    auto at = features.find(keyword);
    return at == features.end() || at->second.empty() ? nullptr : &at->second;
  };
  if (const std::string* size = find("PageSize")) job.media = PwgMedia(*size);
  if (const std::string* slot = find("InputSlot")) job.mediaSource = *slot;
  if (const std::string* duplex = find("Duplex")) {
    if (*duplex == "None") job.sides = "one-sided";
    else if (*duplex == "DuplexNoTumble") job.sides = "two-sided-long-edge";
    else if (*duplex == "DuplexTumble") job.sides = "two-sided-short-edge";
  }
  if (const std::string* model = find("ColorModel")) {
    if (*model == "Gray") job.colorMode = "monochrome";
    else if (*model == "RGB") job.colorMode = "color";
  }
  if (const std::string* quality = find("cupsPrintQuality")) {
    if (*quality == "Draft") job.quality = IPP_QUALITY_DRAFT;
    else if (*quality == "Normal") job.quality = IPP_QUALITY_NORMAL;
    else if (*quality == "High") job.quality = IPP_QUALITY_HIGH;
  }
  if (const std::string* bin = find("OutputBin")) job.outputBin = *bin;
  // Number gives nothing for "0" or "two", which leaves copies unset.
  if (const std::string* copies = find("NumCopies")) job.copies = Number(*copies);
  if (const std::string* resolution = find("Resolution")) job.resolution = ResolutionNamed(*resolution);
  return job;
}

void AddJobAttributes(ipp_t* request, const JobAttributes& job) {
  if (job.copies) ippAddInteger(request, IPP_TAG_JOB, IPP_TAG_INTEGER, "copies", *job.copies);
  // IPP does not let a request carry both media and media-col, so a size with a source goes only
  // into the collection.
  if (job.media && job.mediaSource) {
    // The request keeps a copy of the collection.
    IppMessage collection(ippNew());
    ippAddString(collection.get(), IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-size-name", nullptr, job.media->c_str());
    ippAddString(collection.get(), IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-source", nullptr, job.mediaSource->c_str());
    ippAddCollection(request, IPP_TAG_JOB, "media-col", collection.get());
  } else if (job.media) {
    ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "media", nullptr, job.media->c_str());
  }
  if (job.sides) ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "sides", nullptr, job.sides->c_str());
  if (job.colorMode) {
    ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "print-color-mode", nullptr, job.colorMode->c_str());
  }
  if (job.quality) ippAddInteger(request, IPP_TAG_JOB, IPP_TAG_ENUM, "print-quality", *job.quality);
  if (job.outputBin) {
    ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "output-bin", nullptr, job.outputBin->c_str());
  }
}

}  // namespace orvex::ipp
