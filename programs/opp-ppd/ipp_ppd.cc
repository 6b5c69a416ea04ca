/*
 * Builds the text of a PPD from the attributes that an IPP printer reports.
 * PpdFromPrinterAttributes fetches them through small readers by type, settles the list of media
 * sizes first, since page sizes, printable areas and paper dimensions are all written from it, and
 * then writes one feature after another through PpdWriter. Sizes come from media-col-database, or
 * from the names in media-supported when the database yields none. The printer's strings go
 * through Keyword where they become names and through Text elsewhere. A missing format list, a
 * missing size or an absurd size ends in an error that names the printer's URI; other missing
 * attributes leave a feature out or give it a default.
 */
#include "programs/opp-ppd/ipp_ppd.h"

#include <cups/cups.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace orvex::ipp {
namespace {

// Hundredths of a millimetre, IPP's unit for media; 100 m is longer than
// any roll a printer feeds.
constexpr int kMaxMedia = 100 * 1000 * 100;

// One sheet size with its unprintable margins. The numbers stay in IPP's unit until Points
// converts them on writing, so A4 is 21000 by 29700 here. The name is the printer's own until
// AddMedia maps it.
struct Media {
  std::string name;  // in the PPD
  int width = 0;     // hundredths of a millimetre
  int length = 0;
  int left = 0, bottom = 0, right = 0, top = 0;
};

// One choice of a PPD option. PpdWriter::Option filters only the text; name and code are written
// as they stand, so whoever fills them must make them fit for a PPD.
struct Choice {
  std::string name;
  std::string text;
  std::string code;
};

// An inch is 2540 of these units and 72 points: 21000 becomes 595.28, and 2540 becomes 72.00,
// which is trimmed to 72. With two decimals always printed, the trimming of zeros stops at the
// decimal point at the latest, so 0 stays 0 and 100 points keep their zeros.
std::string Points(int hundredths_mm) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", hundredths_mm * 72.0 / 2540.0);
  std::string out = text;
  out.erase(out.find_last_not_of('0') + 1);
  if (out.back() == '.') out.pop_back();
  return out;
}

// A main keyword or choice name: no space, colon or slash, nothing the
// reader would take for the start of a translation or a value.
std::string Keyword(std::string_view text) {
  // Characters are replaced one for one, so different inputs can end up alike: "tray 1" and
  // "tray_1" both give tray_1. AddMedia and KeywordChoices therefore look for duplicates after
  // this step, not before. The loop variable is unsigned because isalnum is undefined for negative
  // values.
  std::string out;
  for (unsigned char c : text) {
    out.push_back(std::isalnum(c) || c == '-' || c == '_' || c == '.' ? static_cast<char>(c) : '_');
  }
  return out;
}

// A translation string or quoted value: printable ASCII without quotes.
std::string Text(std::string_view text) {
  // Control characters are dropped too, so a line break inside a printer's string cannot begin a
  // new line of the PPD.
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '"') out.push_back(static_cast<char>(c));
  }
  return out;
}

// Looks the attribute up under whatever type it has, because IPP allows a keyword attribute to
// carry names as well. A missing attribute gives an empty list, and values that are not strings
// are skipped.
std::vector<std::string> Strings(ipp_t* attributes, const char* name) {
  std::vector<std::string> values;
  ipp_attribute_t* attribute = ippFindAttribute(attributes, name, IPP_TAG_ZERO);
  for (int i = 0; attribute && i < ippGetCount(attribute); ++i) {
    if (const char* value = ippGetString(attribute, i, nullptr)) values.emplace_back(value);
  }
  return values;
}

// The first string of the attribute. Nothing, as opposed to an empty string, means that there was
// none, which lets callers put their own default in with value_or.
std::optional<std::string> String(ipp_t* attributes, const char* name) {
  std::vector<std::string> values = Strings(attributes, name);
  if (values.empty()) return std::nullopt;
  return values.front();
}

// Enums such as print-quality count as integers here. A missing attribute gets the tag
// IPP_TAG_ZERO and so returns at the type check, before the loop would use the null pointer.
std::vector<int> Integers(ipp_t* attributes, const char* name) {
  std::vector<int> values;
  ipp_attribute_t* attribute = ippFindAttribute(attributes, name, IPP_TAG_ZERO);
  const ipp_tag_t tag = attribute ? ippGetValueTag(attribute) : IPP_TAG_ZERO;
  if (tag != IPP_TAG_INTEGER && tag != IPP_TAG_ENUM) return values;
  for (int i = 0; i < ippGetCount(attribute); ++i) values.push_back(ippGetInteger(attribute, i));
  return values;
}

// The name CUPS gives a size of its table (A4, Letter, Env10); every
// other size keeps the PWG name, which tells its dimensions.
std::string PpdSizeName(const std::string& pwg) {
  // For example, iso_a4_210x297mm becomes A4. A size without a PPD name, or with one that does not
  // begin with a letter, keeps the name passed in.
  pwg_media_t* known = pwgMediaForPWG(pwg.c_str());
  if (known && known->ppd && std::isalpha(static_cast<unsigned char>(known->ppd[0]))) return known->ppd;
  return pwg;
}

// Names a size known only by its dimensions: 21000 by 29700 gives iso_a4_210x297mm. When the
// library has no name, the two numbers joined by an x serve instead. SizesFromDatabase and
// DefaultSize both use it, so the same dimensions get the same name in the list and as the
// default.
std::string PwgNameForSize(int width, int length) {
  pwg_media_t* known = pwgMediaForSize(width, length);
  return known && known->pwg ? known->pwg : std::to_string(width) + "x" + std::to_string(length);
}

// Refuses a size that could not be written as a sensible page. Both callers return the error at
// once, so a single absurd size fails the whole list instead of being skipped.
Status CheckMedia(const Media& media, const std::string& uri, const char* source) {
  auto absurd = [&](const std::string& what) {
    return Status::Never(uri + " names an absurd media size in " + source + ": " + what);
  };
  // Zero is refused as well, which also catches a name whose dimensions SizesFromNames could not
  // find.
  if (media.width <= 0 || media.length <= 0 || media.width > kMaxMedia || media.length > kMaxMedia) {
    return absurd(media.name + " of " + std::to_string(media.width) + " x " + std::to_string(media.length) +
                  " hundredths of a millimetre");
  }
  // Each margin is held below the sheet's own dimension before two are added, so the sums stay
  // under twice kMaxMedia and cannot overflow an int. Equality is refused too: margins of 10500
  // left and right on a width of 21000 leave nothing.
  if (media.left < 0 || media.right < 0 || media.top < 0 || media.bottom < 0 ||
      media.left >= media.width || media.right >= media.width || media.top >= media.length ||
      media.bottom >= media.length || media.left + media.right >= media.width ||
      media.top + media.bottom >= media.length) {
    return absurd(media.name + " with margins that leave nothing to print on");
  }
  return Status::Ok();
}

// Adds a size under its PPD name, keeping the names in the list unique. Sizes must have passed
// CheckMedia first, since the test for borderless below relies on there being no negative margins.
void AddMedia(std::vector<Media>* sizes, Media media) {
  media.name = Keyword(PpdSizeName(media.name));
  auto same = std::find_if(sizes->begin(), sizes->end(), [&](const Media& m) { return m.name == media.name; });
  if (same == sizes->end()) {
    // With no negative margins the sum is zero only if all four are zero. A borderless entry thus
    // gives way to a later one of the same name, while an entry with margins stays whatever
    // follows.
    sizes->push_back(std::move(media));
  } else if (same->left + same->right + same->top + same->bottom == 0) {
    // A size listed borderless and with margins prints with margins unless asked.
    *same = std::move(media);
  }
}

// A missing member reads as 0. For a margin that means borderless; for a dimension, callers have
// to check for its presence or cope with the zero.
int Member(ipp_t* collection, const char* name) {
  ipp_attribute_t* attribute = ippFindAttribute(collection, name, IPP_TAG_INTEGER);
  return attribute ? ippGetInteger(attribute, 0) : 0;
}

// Reads the sizes that the printer describes in full, each with its own margins. The list comes
// back empty, not as an error, when no entry has a fixed size, and the caller then tries the
// names.
Result<std::vector<Media>> SizesFromDatabase(ipp_attribute_t* database, const std::string& uri) {
  std::vector<Media> sizes;
  for (int i = 0; i < ippGetCount(database); ++i) {
    ipp_t* entry = ippGetCollection(database, i);
    ipp_attribute_t* size_attribute = ippFindAttribute(entry, "media-size", IPP_TAG_BEGIN_COLLECTION);
    // Custom media give their dimensions as ranges, which a lookup for IPP_TAG_INTEGER does not
    // find.
    ipp_t* size = size_attribute ? ippGetCollection(size_attribute, 0) : nullptr;
    // A range of sizes (custom media) is no size of its own.
    if (!size || !ippFindAttribute(size, "x-dimension", IPP_TAG_INTEGER) ||
        !ippFindAttribute(size, "y-dimension", IPP_TAG_INTEGER)) {
      continue;
    }
    Media media;
    media.width = Member(size, "x-dimension");
    media.length = Member(size, "y-dimension");
    media.left = Member(entry, "media-left-margin");
    media.right = Member(entry, "media-right-margin");
    media.top = Member(entry, "media-top-margin");
    media.bottom = Member(entry, "media-bottom-margin");
    ipp_attribute_t* name = ippFindAttribute(entry, "media-size-name", IPP_TAG_ZERO);
    // The name is optional in an entry, so the dimensions supply one when it is missing.
    media.name = name && ippGetString(name, 0, nullptr) ? ippGetString(name, 0, nullptr)
                                                         : PwgNameForSize(media.width, media.length);
    if (Status ok = CheckMedia(media, uri, "media-col-database"); !ok.ok()) return ok;
    AddMedia(&sizes, std::move(media));
  }
  return sizes;
}

// The smallest margin the printer offers that is not borderless, when it
// offers one.
int Margin(ipp_t* attributes, const char* name) {
  std::vector<int> margins = Integers(attributes, name);
  // Zero means "none found yet" in the loop and "no margin known" in the result: 0, 500 and 300
  // give 300, while a lone 0 or a missing attribute gives 0.
  int best = 0;
  for (int margin : margins) {
    if (margin > 0 && (best == 0 || margin < best)) best = margin;
  }
  return best;
}

// The names carry dimensions but no margins, so every size gets the smallest margins that the
// printer reports for its media as a whole.
Result<std::vector<Media>> SizesFromNames(ipp_t* attributes, const std::string& uri) {
  std::vector<Media> sizes;
  for (const std::string& name : Strings(attributes, "media-supported")) {
    // These two names mark the bounds of a custom range and are not sheets to choose.
    if (name.starts_with("custom_min_") || name.starts_with("custom_max_")) continue;
    pwg_media_t* known = pwgMediaForPWG(name.c_str());
    Media media;
    media.name = name;
    // An unresolved name becomes 0 by 0, so that CheckMedia reports it by name.
    media.width = known ? known->width : 0;
    media.length = known ? known->length : 0;
    media.left = Margin(attributes, "media-left-margin-supported");
    media.right = Margin(attributes, "media-right-margin-supported");
    media.top = Margin(attributes, "media-top-margin-supported");
    media.bottom = Margin(attributes, "media-bottom-margin-supported");
    if (Status ok = CheckMedia(media, uri, "media-supported"); !ok.ok()) return ok;
    AddMedia(&sizes, std::move(media));
  }
  return sizes;
}

// Picks the default among the names already in the list, falling back to the first one. The list
// must not be empty; the caller has made sure of that.
std::string DefaultSize(ipp_t* attributes, const std::vector<Media>& sizes) {
  std::optional<std::string> pwg = String(attributes, "media-default");
  if (!pwg) {
    // media-col-default is consulted only when the printer gives no media-default; it describes
    // the sheet by its dimensions, which have to be turned into a name.
    if (ipp_attribute_t* col = ippFindAttribute(attributes, "media-col-default", IPP_TAG_BEGIN_COLLECTION)) {
      ipp_attribute_t* size = ippFindAttribute(ippGetCollection(col, 0), "media-size", IPP_TAG_BEGIN_COLLECTION);
      if (size) {
        ipp_t* dimensions = ippGetCollection(size, 0);
        pwg = PwgNameForSize(Member(dimensions, "x-dimension"), Member(dimensions, "y-dimension"));
      }
    }
  }
  // This is the same mapping that AddMedia applies. Without it, a default of iso_a4_210x297mm
  // would never match the A4 in the list.
  const std::string wanted = pwg ? Keyword(PpdSizeName(*pwg)) : "";
  for (const Media& media : sizes) {
    if (media.name == wanted) return wanted;
  }
  return sizes.front().name;
}

// Gathers the PPD text in the order of the calls, which is the order of the lines in the result.
class PpdWriter {
 public:
  void Line(const std::string& line) { text_ += line + "\n"; }

  // Writes one feature as a pick-one option. An empty list of choices writes nothing, which is how
  // attributes the printer lacks leave their feature out. A default that is not among the choices
  // is replaced by the first choice, so callers may pass one without checking it.
  void Option(const std::string& keyword, const std::string& text, const std::vector<Choice>& choices,
              std::string default_choice, int order = 10) {
    if (choices.empty()) return;
    if (std::none_of(choices.begin(), choices.end(), [&](const Choice& c) { return c.name == default_choice; })) {
      default_choice = choices.front().name;
    }
    Line("*OpenUI *" + keyword + "/" + text + ": PickOne");
    // Code with a lower order number is sent first, so Duplex with its 20 comes after the features
    // left at 10.
    Line("*OrderDependency: " + std::to_string(order) + " AnySetup *" + keyword);
    Line("*Default" + keyword + ": " + default_choice);
    for (const Choice& choice : choices) {
      Line("*" + keyword + " " + choice.name + "/" + Text(choice.text) + ": \"" + choice.code + "\"");
    }
    Line("*CloseUI: *" + keyword);
  }

  // Moves the text out, so it has to be the last call on the writer.
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

// Choices of a keyword attribute whose values carry no PostScript: the
// comment around the feature tells ippprint which one the job has.
std::vector<Choice> KeywordChoices(const std::vector<std::string>& values) {
  std::vector<Choice> choices;
  for (const std::string& value : values) {
    std::string name = Keyword(value);
    // Values that Keyword made alike would give the option two choices of one name; the first is
    // kept.
    if (std::none_of(choices.begin(), choices.end(), [&](const Choice& c) { return c.name == name; })) {
      choices.push_back({name, value, ""});
    }
  }
  return choices;
}

// A resolution in dots per inch. Name gives 600dpi for equal axes and 1200x600dpi otherwise, and
// serves both to spot duplicates and to match the default to a choice.
struct Resolution {
  int x, y;
  std::string Name() const { return x == y ? std::to_string(x) + "dpi" : std::to_string(x) + "x" + std::to_string(y) + "dpi"; }
};

std::vector<Resolution> Resolutions(ipp_t* attributes, const char* name) {
  std::vector<Resolution> found;
  ipp_attribute_t* attribute = ippFindAttribute(attributes, name, IPP_TAG_RESOLUTION);
  for (int i = 0; attribute && i < ippGetCount(attribute); ++i) {
    int y = 0;
    ipp_res_t units = IPP_RES_PER_INCH;
    int x = ippGetResolution(attribute, i, &y, &units);
    // Values per centimetre are converted and rounded so that they meet the usual names: 118 x
    // 2.54 is 299.72, which becomes 300.
    if (units == IPP_RES_PER_CM) {
      x = static_cast<int>(x * 2.54 + 0.5);
      y = static_cast<int>(y * 2.54 + 0.5);
    }
    if (x > 0 && y > 0) found.push_back({x, y});
  }
  return found;
}

// Takes resolutions from the RS entry of urf-supported, where one number stands for both axes.
// RS300-600 gives 300 first, then 600 once the rest after the dash is read; a piece that is not a
// number reads as 0 and is dropped.
std::vector<Resolution> UrfResolutions(ipp_t* attributes) {
  std::vector<Resolution> found;
  for (const std::string& value : Strings(attributes, "urf-supported")) {
    if (!value.starts_with("RS")) continue;
    std::string_view rest = std::string_view(value).substr(2);
    while (!rest.empty()) {
      const size_t dash = rest.find('-');
      const int dpi = std::atoi(std::string(rest.substr(0, dash)).c_str());
      if (dpi > 0) found.push_back({dpi, dpi});
      rest = dash == std::string_view::npos ? std::string_view() : rest.substr(dash + 1);
    }
  }
  return found;
}

}  // namespace

// The attributes are only read here and stay the caller's to free.
Result<std::string> PpdFromPrinterAttributes(ipp_t* attributes, const std::string& uri) {
  const std::vector<std::string> formats = Strings(attributes, "document-format-supported");
  if (formats.empty()) return Status::Never(uri + " names no document format it accepts (document-format-supported)");

  Result<std::vector<Media>> sizes = std::vector<Media>();
  if (ipp_attribute_t* database = ippFindAttribute(attributes, "media-col-database", IPP_TAG_BEGIN_COLLECTION)) {
    sizes = SizesFromDatabase(database, uri);
  }
  // An error from the database is kept and returned below; the names are tried only when the
  // database is absent or holds no fixed size.
  if (sizes.ok() && sizes.value().empty()) sizes = SizesFromNames(attributes, uri);
  if (!sizes.ok()) return sizes.status();
  if (sizes.value().empty()) {
    return Status::Never(uri + " names no media size (media-col-database, media-supported)");
  }

  std::string make_and_model = Text(String(attributes, "printer-make-and-model").value_or(""));
  if (make_and_model.empty()) make_and_model = "IPP Printer";
  // The first word stands for the maker; without a space, find returns npos and the whole string
  // is used.
  const std::string manufacturer = make_and_model.substr(0, make_and_model.find(' '));
  const std::vector<std::string> color_modes = Strings(attributes, "print-color-mode-supported");
  const bool color = std::find(color_modes.begin(), color_modes.end(), "color") != color_modes.end();

  PpdWriter ppd;
  ppd.Line("*PPD-Adobe: \"4.3\"");
  ppd.Line("*% Made by opp-ppd from the attributes of " + Text(uri));
  ppd.Line("*FormatVersion: \"4.3\"");
  ppd.Line("*FileVersion: \"1.0\"");
  ppd.Line("*LanguageVersion: English");
  ppd.Line("*LanguageEncoding: ISOLatin1");
  ppd.Line("*PCFileName: \"DRVLESS.PPD\"");
  ppd.Line("*Manufacturer: \"" + manufacturer + "\"");
  ppd.Line("*ModelName: \"" + make_and_model + "\"");
  // The PPD format limits ShortNickName to 31 characters.
  ppd.Line("*ShortNickName: \"" + make_and_model.substr(0, 31) + "\"");
  ppd.Line("*NickName: \"" + make_and_model + ", driverless\"");
  ppd.Line("*Product: \"(" + make_and_model + ")\"");
  ppd.Line("*PSVersion: \"(3010.000) 0\"");
  ppd.Line("*LanguageLevel: \"3\"");
  ppd.Line(std::string("*ColorDevice: ") + (color ? "True" : "False"));
  ppd.Line(std::string("*DefaultColorSpace: ") + (color ? "RGB" : "Gray"));
  ppd.Line("*FileSystem: False");
  ppd.Line("*TTRasterizer: Type42");
  std::string format_list;
  for (const std::string& format : formats) format_list += (format_list.empty() ? "" : " ") + Text(format);
  ppd.Line(std::string("*") + kDocumentFormatsKeyword + ": \"" + format_list + "\"");

  // Worked out once, so that the page size, page region, printable area and paper dimension all
  // name the same default.
  const std::string default_size = DefaultSize(attributes, sizes.value());
  for (const char* keyword : {"PageSize", "PageRegion"}) {
    std::vector<Choice> choices;
    for (const Media& media : sizes.value()) {
      choices.push_back({media.name, media.name,
                         "<</PageSize[" + Points(media.width) + " " + Points(media.length) +
                             "]/ImagingBBox null>>setpagedevice"});
    }
    ppd.Option(keyword, "Media Size", choices, default_size);
  }
  ppd.Line("*DefaultImageableArea: " + default_size);
  for (const Media& media : sizes.value()) {
    // IPP gives the width of each margin, whereas a PPD wants the lower left and upper right
    // corners. A4 with margins of 423 all round becomes "11.99 11.99 583.29 829.9".
    ppd.Line("*ImageableArea " + media.name + ": \"" + Points(media.left) + " " + Points(media.bottom) + " " +
             Points(media.width - media.right) + " " + Points(media.length - media.top) + "\"");
  }
  ppd.Line("*DefaultPaperDimension: " + default_size);
  for (const Media& media : sizes.value()) {
    ppd.Line("*PaperDimension " + media.name + ": \"" + Points(media.width) + " " + Points(media.length) + "\"");
  }

  const std::vector<std::string> sides = Strings(attributes, "sides-supported");
  const std::string sides_default = String(attributes, "sides-default").value_or("one-sided");
  std::vector<Choice> duplex;
  std::string duplex_default = "None";
  for (const std::string& side : sides) {
    Choice choice;
    if (side == "one-sided") choice = {"None", "Off", "<</Duplex false>>setpagedevice"};
    else if (side == "two-sided-long-edge") choice = {"DuplexNoTumble", "Long-Edge (Portrait)", "<</Duplex true/Tumble false>>setpagedevice"};
    else if (side == "two-sided-short-edge") choice = {"DuplexTumble", "Short-Edge (Landscape)", "<</Duplex true/Tumble true>>setpagedevice"};
    else continue;
    // The default is taken over only from a side that is both supported and known here; otherwise
    // None stands.
    if (side == sides_default) duplex_default = choice.name;
    duplex.push_back(std::move(choice));
  }
  // A printer with a single way of printing has nothing to choose, so it gets no Duplex option.
  if (duplex.size() > 1) ppd.Option("Duplex", "2-Sided Printing", duplex, duplex_default, 20);

  std::vector<Choice> color_model;
  // Only these two modes have PostScript to select them; others, such as auto, get no choice.
  for (const std::string& mode : color_modes) {
    if (mode == "monochrome") color_model.push_back({"Gray", "Grayscale", "<</ProcessColorModel/DeviceGray>>setpagedevice"});
    else if (mode == "color") color_model.push_back({"RGB", "Color", "<</ProcessColorModel/DeviceRGB>>setpagedevice"});
  }
  const std::string mode_default = String(attributes, "print-color-mode-default").value_or(color ? "color" : "monochrome");
  // On a colour printer, any default other than monochrome, auto included, selects RGB.
  ppd.Option("ColorModel", "Color Mode", color_model, mode_default == "monochrome" || !color ? "Gray" : "RGB");

  // The three sources are tried in turn and the first that yields a resolution is used alone; they
  // are not merged.
  std::vector<Resolution> resolutions = Resolutions(attributes, "printer-resolution-supported");
  if (resolutions.empty()) resolutions = Resolutions(attributes, "pwg-raster-document-resolution-supported");
  if (resolutions.empty()) resolutions = UrfResolutions(attributes);
  std::vector<Choice> resolution_choices;
  for (const Resolution& r : resolutions) {
    if (std::none_of(resolution_choices.begin(), resolution_choices.end(),
                     [&](const Choice& c) { return c.name == r.Name(); })) {
      resolution_choices.push_back({r.Name(), r.Name(),
                                    "<</HWResolution[" + std::to_string(r.x) + " " + std::to_string(r.y) +
                                        "]>>setpagedevice"});
    }
  }
  std::vector<Resolution> resolution_default = Resolutions(attributes, "printer-resolution-default");
  ppd.Option("Resolution", "Resolution", resolution_choices,
             resolution_default.empty() ? "" : resolution_default.front().Name());

  std::string source_default;
  if (ipp_attribute_t* col = ippFindAttribute(attributes, "media-col-default", IPP_TAG_BEGIN_COLLECTION)) {
    if (ipp_attribute_t* source = ippFindAttribute(ippGetCollection(col, 0), "media-source", IPP_TAG_ZERO)) {
      // Passed through Keyword as the choices are, or the default would not match a name that had
      // characters replaced.
      if (const char* value = ippGetString(source, 0, nullptr)) source_default = Keyword(value);
    }
  }
  ppd.Option("InputSlot", "Media Source", KeywordChoices(Strings(attributes, "media-source-supported")),
             source_default);
  ppd.Option("OutputBin", "Output Bin", KeywordChoices(Strings(attributes, "output-bin-supported")),
             Keyword(String(attributes, "output-bin-default").value_or("")));

  std::vector<Choice> quality;
  static const char* const kQuality[] = {"Draft", "Normal", "High"};
  for (int value : Integers(attributes, "print-quality-supported")) {
    // The range check keeps the subtraction within kQuality. IPP numbers draft, normal and high as
    // 3, 4 and 5, so a value of 4 picks index 1, Normal.
    if (value >= IPP_QUALITY_DRAFT && value <= IPP_QUALITY_HIGH) {
      const char* name = kQuality[value - IPP_QUALITY_DRAFT];
      quality.push_back({name, name, ""});
    }
  }
  std::vector<int> quality_default = Integers(attributes, "print-quality-default");
  // A missing default counts as normal, and one outside the range gets "Normal" below; Option
  // still falls back to the first choice if the printer does not offer it.
  const int wanted_quality = quality_default.empty() ? IPP_QUALITY_NORMAL : quality_default.front();
  ppd.Option("cupsPrintQuality", "Print Quality", quality,
             wanted_quality >= IPP_QUALITY_DRAFT && wanted_quality <= IPP_QUALITY_HIGH
                 ? kQuality[wanted_quality - IPP_QUALITY_DRAFT]
                 : "Normal");
  return ppd.Take();
}

}  // namespace orvex::ipp
