/*
 * Settles in which format a job goes to the printer and, when that needs a conversion, runs
 * ghostscript to make it. ChooseDelivery picks the format and converter from the job's first bytes
 * and the printer's list. For a raster, ChooseRaster then derives resolution and colour from the
 * printer's attributes, and Convert turns those into ghostscript options; for PDF, Convert ignores
 * them. Trouble with files or with starting the program may be tried again, while a printer
 * without usable raster settings or a failed ghostscript run is final.
 */
#include "programs/ippprint/conversion.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "programs/ippprint/document_format.h"
#include "util/helpers.h"
#include "util/subprocess.h"
#include "util/temp_file.h"

namespace orvex::ipp {
namespace {

bool Lists(const std::vector<std::string>& supported, const char* format) {
  return std::any_of(supported.begin(), supported.end(),
                     [&](const std::string& f) { return strcasecmp(f.c_str(), format) == 0; });
}

// IPP_TAG_ZERO finds the attribute whatever its value type, and values that are not strings come
// back null and are skipped. A missing attribute gives an empty list, because the loop condition
// tests the pointer too.
std::vector<std::string> Strings(ipp_t* printer, const char* name) {
  std::vector<std::string> values;
  ipp_attribute_t* attribute = ippFindAttribute(printer, name, IPP_TAG_ZERO);
  for (int i = 0; attribute && i < ippGetCount(attribute); ++i) {
    if (const char* value = ippGetString(attribute, i, nullptr)) values.emplace_back(value);
  }
  return values;
}

std::vector<Resolution> PwgResolutions(ipp_t* printer) {
  std::vector<Resolution> found;
  ipp_attribute_t* attribute =
      ippFindAttribute(printer, "pwg-raster-document-resolution-supported", IPP_TAG_RESOLUTION);
  for (int i = 0; attribute && i < ippGetCount(attribute); ++i) {
    int y = 0;
    ipp_res_t units = IPP_RES_PER_INCH;
    const int x = ippGetResolution(attribute, i, &y, &units);
    // Resolutions per centimetre are left out, since ghostscript's -r option counts dots per inch.
    if (units == IPP_RES_PER_INCH && x > 0 && y > 0) found.push_back({x, y});
  }
  return found;
}

// Reads the "RS" entries, whose numbers are joined by dashes: "RS300-600" gives 300x300 and then
// 600x600. Other entries are passed over.
std::vector<Resolution> UrfResolutions(const std::vector<std::string>& urf) {
  std::vector<Resolution> found;
  for (const std::string& value : urf) {
    if (!value.starts_with("RS")) continue;
    for (size_t at = 2; at < value.size();) {
      // find returns npos after the last dash; capping it at the size makes the last number end
      // with the string, and `at` then moves past the end and stops the loop.
      const size_t dash = std::min(value.find('-', at), value.size());
      const int dpi = std::atoi(value.substr(at, dash - at).c_str());
      // atoi gives 0 for text that is no number, which drops it.
      if (dpi > 0) found.push_back({dpi, dpi});
      at = dash + 1;
    }
  }
  return found;
}

// The child's streams take over the descriptors moved into them, so Convert hands over copies and
// keeps its own for rewinding and reading. A copy shares its file offset with the original.
// Close-on-exec keeps it from leaking into other programs.
Result<UniqueFd> Duplicate(int fd) {
  UniqueFd copy(fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!copy) return Status::TryLater(std::string("converting the job: ") + std::strerror(errno));
  return copy;
}

}  // namespace

std::optional<Delivery> ChooseDelivery(std::string_view head, const std::vector<std::string>& supported) {
  if (head.starts_with("%!") && !Lists(supported, "application/postscript")) {
    static const std::pair<const char*, Converter> kConversions[] = {
        {"application/pdf", Converter::kPdf},
        {"image/pwg-raster", Converter::kPwgRaster},
        {"image/urf", Converter::kUrf},
    };
    for (const auto& [format, converter] : kConversions) {
      // The table's spelling is announced here, not the printer's own.
      if (Lists(supported, format)) return Delivery{format, converter};
    }
  }
  // Also reached by PostScript when no conversion target is listed. With an empty list it goes
  // unconverted as application/octet-stream.
  std::optional<std::string> format = ChooseDocumentFormat(head, supported);
  if (!format) return std::nullopt;
  return Delivery{*format, Converter::kNone};
}

// URF packs resolutions and colour types into one attribute, while PWG Raster has one for each;
// both branches reduce them to the same three values, so the choice below is shared.
Result<RasterSettings> ChooseRaster(Converter converter, ipp_t* printer, const JobAttributes& job) {
  std::vector<Resolution> resolutions;
  bool gray = false, color = false;
  const char* kind = converter == Converter::kUrf ? "URF" : "PWG Raster";
  if (converter == Converter::kUrf) {
    const std::vector<std::string> urf = Strings(printer, "urf-supported");
    resolutions = UrfResolutions(urf);
    gray = std::find(urf.begin(), urf.end(), "W8") != urf.end();
    color = std::find(urf.begin(), urf.end(), "SRGB24") != urf.end();
  } else {
    resolutions = PwgResolutions(printer);
    const std::vector<std::string> types = Strings(printer, "pwg-raster-document-type-supported");
    gray = std::find(types.begin(), types.end(), "sgray_8") != types.end();
    color = std::find(types.begin(), types.end(), "srgb_8") != types.end();
  }
  if (resolutions.empty()) return Status::Never(std::string("the printer names no resolution for ") + kind);
  if (!gray && !color) return Status::Never(std::string("the printer takes no 8-bit grey or colour ") + kind);
  RasterSettings settings;
  // front() needs the check for an empty list above.
  settings.resolution = resolutions.front();
  // A job asking for 600x600 from a printer that lists 300x300 and 1200x1200 gets 300x300, the
  // first listed.
  if (job.resolution && std::find(resolutions.begin(), resolutions.end(), *job.resolution) != resolutions.end()) {
    settings.resolution = *job.resolution;
  }
  // A monochrome job still goes in colour when the printer takes no grey. A job without a colour
  // mode differs from "monochrome" and so gets colour wherever the printer has it.
  settings.color = color && (job.colorMode != std::optional<std::string>("monochrome") || !gray);
  return settings;
}

Result<UniqueFd> Convert(int document, Converter converter, const RasterSettings& raster) {
  UniqueFd output = MakeUnnamedTempFile("ippprint");
  UniqueFd complaints = MakeUnnamedTempFile("ippprint");
  if (!output || !complaints) return Status::TryLater(std::string("converting the job: ") + std::strerror(errno));
  // Ghostscript reads from wherever the shared offset stands, so an earlier read of the document
  // would otherwise cost it the beginning.
  if (lseek(document, 0, SEEK_SET) != 0) {
    return Status::TryLater(std::string("converting the job: ") + std::strerror(errno));
  }
  // What the document itself prints goes with ghostscript's complaints,
  // never into the converted document.
  std::vector<std::string> args = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sstdout=%stderr",
                                   "-sOutputFile=%stdout"};
  // This name only serves the failure message.
  const char* format = "PDF";
  if (converter == Converter::kPdf) {
    args.push_back("-sDEVICE=pdfwrite");
  } else {
    format = converter == Converter::kUrf ? "URF" : "PWG Raster";
    args.push_back(converter == Converter::kUrf ? "-sDEVICE=urf" : "-sDEVICE=pwgraster");
    args.push_back("-r" + std::to_string(raster.resolution.x) + "x" + std::to_string(raster.resolution.y));
    args.push_back("-dFIXEDRESOLUTION");
    // CUPS's colour spaces: 18 is sGray, 19 sRGB.
    args.push_back(raster.color ? "-dcupsColorSpace=19" : "-dcupsColorSpace=18");
    args.push_back("-dcupsBitsPerColor=8");
  }
  // The lone dash makes ghostscript read the job from standard input; options have to come before
  // it.
  args.push_back("-");
  ChildStdio stdio;
  Result<UniqueFd> in = Duplicate(document);
  Result<UniqueFd> out = Duplicate(output.get());
  Result<UniqueFd> err = Duplicate(complaints.get());
  if (!in.ok()) return in.status();
  if (!out.ok()) return out.status();
  if (!err.ok()) return err.status();
  stdio.in = ChildStream::From(std::move(in.value()));
  stdio.out = ChildStream::From(std::move(out.value()));
  stdio.err = ChildStream::From(std::move(err.value()));
  std::optional<Subprocess> gs = Subprocess::Start("gs", args, std::move(stdio));
  if (!gs) return Status::TryLater("converting the job: ghostscript (gs) could not be started");
  // All three streams are files and not pipes, so the child cannot block on output that nobody
  // reads while this waits.
  const ExitStatus ended = gs->Wait();
  if (!ended.ok()) {
    std::string why = ended.killed() ? "killed by signal " + std::to_string(ended.signal())
                                     : "status " + std::to_string(ended.code());
    // A failed run may read "ghostscript could not make PDF of the job (status 1): " followed by
    // this line; the colon is left out when there is none.
    const std::string said = LastLineOfFile(complaints.get());
    return Status::Never(std::string("ghostscript could not make ") + format + " of the job (" + why + ")" +
                         (said.empty() ? "" : ": " + said));
  }
  // The child wrote through a copy with the same offset, which now stands at the end; without
  // rewinding, the caller would read nothing.
  if (lseek(output.get(), 0, SEEK_SET) != 0) {
    return Status::TryLater(std::string("converting the job: ") + std::strerror(errno));
  }
  return output;
}

}  // namespace orvex::ipp
