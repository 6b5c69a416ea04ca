/*
 * Converts one JPEG or PNG picture into a one-page PostScript document. WriteImageDocument reads a
 * regular file through with CheckJpeg or CheckPng, goes back to where it began, and then calls
 * WriteJpeg or WritePng; a pipe goes straight to the writer. Both writers must learn the picture's
 * shape first, because WriteImageStart places it with PlaceImage and writes everything that
 * precedes the data. The data then goes through ASCII85, and WriteImageEnd closes the page. JPEG
 * data is passed on for the PostScript interpreter to decode, while PNG rows are decoded here by
 * libpng.
 */
#include "filter/documents/image_document.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "filter/documents/ps_output.h"

namespace orvex {
namespace {

using documents::Ascii85Writer;
using documents::InputReader;
using documents::PsOutput;

// How a picture's samples are laid out for PostScript's image operator.
struct ImageData {
  // The sides and resolution as the file stores them, before `orientation` is applied: /Width,
  // /Height and the image matrix describe the stored samples, not the picture as seen.
  ImageShape shape;
  int components = 3;  // 1 gray, 3 RGB, 4 CMYK
  bool inverted = false;
  // The filter that follows ASCII85 on the printer's side: `dct` for a JPEG sent as it is, `flate`
  // for PNG rows compressed here. At most one of the two is set.
  bool dct = false;
  bool flate = false;
  // How the stored picture is turned or flipped to be seen the right way
  // up, as EXIF's Orientation (1: as it is; 5 to 8 exchange its sides).
  int orientation = 1;
};

// EXIF's Orientation as a matrix inside the unit square: from the stored
// picture's place to the place where it is seen the right way up.
const char* OrientationMatrix(int orientation) {
  // A matrix [a b c d e f] takes (x, y) to (ax + cy + e, bx + dy + f). For value 6 the stored top
  // left corner (0, 1) goes to (1, 1), the top right, which is a quarter turn clockwise.
  static const char* const kMatrices[] = {
      "",                              // 1
      "[-1 0 0 1 1 0] concat\n",       // 2: flipped left to right
      "[-1 0 0 -1 1 1] concat\n",      // 3: turned half
      "[1 0 0 -1 0 1] concat\n",       // 4: flipped top to bottom
      "[0 -1 -1 0 1 1] concat\n",      // 5: rows become columns
      "[0 -1 1 0 0 1] concat\n",       // 6: turned a quarter clockwise
      "[0 1 1 0 0 0] concat\n",        // 7: rows become columns, reversed
      "[0 1 -1 0 1 0] concat\n",       // 8: turned a quarter counter-clockwise
  };
  return orientation >= 1 && orientation <= 8 ? kMatrices[orientation - 1] : "";
}

// Refuses a picture without pixels or beyond the limits, with `format` opening the message.
// PlaceImage divides by the sides, so a zero must be stopped before it is called.
Status CheckSize(const char* format, unsigned width, unsigned height) {
  if (width == 0 || height == 0) return Status::Never(std::string(format) + " picture has no pixels");
  // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass the limit.
  if (width > kMaxSide || height > kMaxSide ||
      static_cast<unsigned long long>(width) * height > kMaxPixels) {
    return Status::Never(std::string(format) + " picture of " + std::to_string(width) + " x " +
                         std::to_string(height) + " pixels is larger than the " + std::to_string(kMaxPixels) +
                         " pixels (at most " + std::to_string(kMaxSide) + " a side) that are printed");
  }
  return Status::Ok();
}

// The turn's matrix inside the unit square that the picture fills.
const char* TurnMatrix(ImageTurn turn) { return turn == ImageTurn::kQuarter ? "[0 1 -1 0 1 0] concat\n" : ""; }

// Everything up to the picture's data, which follows at once as ASCII85.
void WriteImageStart(PsOutput& out, const PageFrame& frame, const ImageSettings& settings, const ImageData& data) {
  // Placement works with the picture as it will be seen, so orientations 5 to 8 exchange the sides
  // and their resolutions first. A stored 4000 x 3000 with orientation 6 is placed as 3000 x 4000.
  ImageShape seen = data.shape;
  if (data.orientation >= 5) {
    std::swap(seen.width, seen.height);
    std::swap(seen.ppiX, seen.ppiY);
  }
  const ImagePlacement place = PlaceImage(frame, settings, seen);
  // A scaling above 100 percent can make the picture larger than the frame. The bounding box is
  // cut to the frame here, just as rectclip below cuts the marks.
  const double llx = std::max(place.x, frame.left), lly = std::max(place.y, frame.bottom);
  const double urx = std::min(place.x + place.width, frame.right), ury = std::min(place.y + place.height, frame.top);
  // FlateDecode belongs to LanguageLevel 3, while the other operators and filters written here
  // need only level 2, so the header gets the lower level when Flate is not used.
  documents::WriteDocumentHeader(out, frame, settings.title, llx, lly, urx, ury, data.flate ? 3 : 2);
  out.Write("%%Pages: 1\n%%EndComments\n%%BeginProlog\n%%EndProlog\n%%Page: 1 1\n/OrvexSave save def\n");
  out.Number(frame.left);
  out.Put(' ');
  out.Number(frame.bottom);
  out.Put(' ');
  out.Number(frame.right - frame.left);
  out.Put(' ');
  out.Number(frame.top - frame.bottom);
  out.Write(" rectclip\n");
  // After translate and scale the unit square covers the picture's place on the page, which is
  // what both matrices below and the image operator count on.
  out.Number(place.x);
  out.Put(' ');
  out.Number(place.y);
  out.Write(" translate ");
  out.Number(place.width);
  out.Put(' ');
  out.Number(place.height);
  out.Write(" scale\n");
  // PostScript applies the matrix concatenated last to the coordinates first. The picture is
  // therefore set upright by its orientation and only then turned on the page; the other order
  // would give a wrong result for the flipped orientations.
  out.Write(TurnMatrix(place.turn));
  out.Write(OrientationMatrix(data.orientation));
  // Indexed by the number of components; 0 and 2 are fillers, since the callers let only 1, 3 or 4
  // through.
  static const char* const kSpaces[] = {"", "/DeviceGray", "", "/DeviceRGB", "/DeviceCMYK"};
  out.Write(kSpaces[data.components]);
  // The dictionary and the image call stand inside a procedure run by exec, so the interpreter has
  // scanned all of it before the filter starts reading the data that follows in the same file.
  out.Write(" setcolorspace\n/OrvexData currentfile /ASCII85Decode filter def\n{ << /ImageType 1 /Width ");
  out.Integer(data.shape.width);
  out.Write(" /Height ");
  out.Integer(data.shape.height);
  out.Write(" /BitsPerComponent 8 /Decode [");
  // One pair for each component. With " 1 0" a stored 0 means full ink and 255 none, which undoes
  // the inversion of CMYK.
  for (int i = 0; i < data.components; ++i) out.Write(data.inverted ? " 1 0" : " 0 1");
  out.Write(" ] /ImageMatrix [");
  // The samples come top row first, while y grows upwards in PostScript. For 600 x 400 the matrix
  // is [600 0 0 -400 0 400], which takes the top edge, y = 1, to row 0 and the bottom edge to row
  // 400.
  out.Integer(data.shape.width);
  out.Write(" 0 0 ");
  out.Integer(-static_cast<long long>(data.shape.height));
  out.Write(" 0 ");
  out.Integer(data.shape.height);
  out.Write("] /DataSource OrvexData");
  if (data.dct) out.Write(" /DCTDecode filter");
  if (data.flate) out.Write(" /FlateDecode filter");
  // The data source may stop short of the data's end (DCTDecode at the
  // picture's end marker); the rest up to "~>" is read away.
  out.Write(" >> image OrvexData flushfile } exec\n");
}

// Goes out only after the ASCII85 data is finished. The restore drops the clip, the scaling and
// the filter object before the page is shown; marks already painted stay.
void WriteImageEnd(PsOutput& out) { out.Write("OrvexSave restore showpage\n%%Trailer\n%%EOF\n"); }

// ---- JPEG ----

// The JPEG's header up to its first scan, read for what PostScript needs to
// know; the bytes read are kept, to be sent as they are.
struct JpegHeader {
  // Runs from the start marker to the end of the first scan's header, so the entropy-coded data
  // begins with the next byte of the input.
  std::string bytes;
  ImageData data;
};

// The header is held in memory until the page can be placed, and this bounds how much a file with
// many long segments can make it hold.
constexpr size_t kMaxJpegHeader = 16u << 20;

// The Orientation (tag 0x112) of the first directory of an EXIF block (a
// TIFF structure); 1 when it has none or is damaged.
int ExifOrientation(std::string_view tiff) {
  // Eight bytes hold the byte order, a fixed number and the directory's offset. The test also
  // keeps `tiff.size() - 2` below from wrapping.
  if (tiff.size() < 8 || !(tiff.starts_with("II") || tiff.starts_with("MM"))) return 1;
  const bool big_endian = tiff[0] == 'M';
  // Reads a number in the block's own byte order and checks no bounds, so each call needs a length
  // test before it. The bytes 12 01 in an "II" block and 01 12 in an "MM" block both give 0x112.
  auto number = [&](size_t at, size_t bytes) -> uint32_t {
    uint32_t value = 0;
    for (size_t i = 0; i < bytes; ++i) {
      const uint32_t byte = static_cast<unsigned char>(tiff[at + (big_endian ? i : bytes - 1 - i)]);
      value = value << 8 | byte;
    }
    return value;
  };
  const uint32_t directory = number(4, 4);
  if (directory > tiff.size() - 2) return 1;
  const uint32_t entries = number(directory, 2);
  for (uint32_t i = 0; i < entries; ++i) {
    // The directory is a two-byte count followed by entries of 12 bytes: tag, type, count and
    // value. The count comes from the file, so each entry is checked against the block's end
    // before it is read.
    const size_t entry = directory + 2 + size_t{i} * 12;
    if (entry + 12 > tiff.size()) return 1;
    // Type 3 is a 16-bit number. It sits at the start of the four-byte value field in either byte
    // order, so two bytes at offset 8 are enough.
    if (number(entry, 2) == 0x112 && number(entry + 2, 2) == 3) {
      const uint32_t value = number(entry + 8, 2);
      return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
  }
  return 1;
}

// Walks the segments one by one, appending every byte to `header.bytes` and picking out the frame
// header, resolution, orientation and Adobe mark on the way. A read error of the input also shows
// as a short read here, so callers look at the input's status before they use this one.
Result<JpegHeader> ReadJpegHeader(InputReader& in) {
  JpegHeader header;
  auto read = [&](size_t count) -> bool {
    const size_t at = header.bytes.size();
    header.bytes.resize(at + count);
    const size_t got = in.Read(header.bytes.data() + at, count);
    // Cut back to what arrived, so that `bytes` never holds filler that was not in the file.
    header.bytes.resize(at + got);
    return got == count;
  };
  auto byte = [&](size_t at) { return static_cast<unsigned char>(header.bytes[at]); };
  auto word = [&](size_t at) { return static_cast<unsigned>(byte(at) << 8 | byte(at + 1)); };
  const Status truncated = Status::Never("JPEG file ends inside its header");
  if (!read(2) || byte(0) != 0xFF || byte(1) != 0xD8) return Status::Never("not a JPEG file: no start marker");
  bool sized = false, adobe = false;
  for (;;) {
    if (!read(2)) return truncated;
    size_t at = header.bytes.size() - 2;
    if (byte(at) != 0xFF) return Status::Never("damaged JPEG header: a marker is missing");
    unsigned marker = byte(at + 1);
    // A marker may be preceded by any number of 0xFF fill bytes; the first other byte is its code.
    while (marker == 0xFF) {
      if (!read(1)) return truncated;
      marker = byte(header.bytes.size() - 1);
    }
    // These markers stand alone, with no length after them. Reading one would take two bytes of
    // the next marker for a size.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (marker == 0xD8 || marker == 0xD9 || marker == 0x00) {
      return Status::Never("damaged JPEG header: unexpected marker before the picture data");
    }
    if (!read(2)) return truncated;
    const size_t length_at = header.bytes.size() - 2;
    const unsigned length = word(length_at);
    // The length counts its own two bytes, so the smallest valid one is 2, for an empty segment;
    // anything less would make `length - 2` wrap.
    if (length < 2) return Status::Never("damaged JPEG header: a segment of length " + std::to_string(length));
    if (header.bytes.size() + length > kMaxJpegHeader) return Status::Never("JPEG header is larger than 16 MB");
    if (!read(length - 2)) return truncated;
    const size_t body = length_at + 2;
    const size_t size = length - 2;
    // The scan's own header has been read by now, so the loop ends exactly where JpegTail takes
    // over. Without a frame header before it there would be no size to place.
    if (marker == 0xDA) {
      if (!sized) return Status::Never("damaged JPEG header: picture data before the frame header");
      break;
    }
    // 0xC4, 0xC8 and 0xCC lie within the range of the frame markers but are not frame headers:
    // Huffman tables, a reserved code and arithmetic coding conditions.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (marker > 0xC2) {
        return Status::Never("JPEG uses lossless, hierarchical or arithmetic coding, which PostScript cannot decode");
      }
      // The six bytes are the sample precision, two of height, two of width and the number of
      // components.
      if (size < 6) return Status::Never("damaged JPEG header: a short frame header");
      if (byte(body) != 8) {
        return Status::Never("JPEG has " + std::to_string(byte(body)) + "-bit samples; PostScript takes 8");
      }
      header.data.shape.height = word(body + 1);
      header.data.shape.width = word(body + 3);
      header.data.components = byte(body + 5);
      if (header.data.shape.height == 0) return Status::Never("JPEG gives its height only after the picture data");
      if (header.data.components != 1 && header.data.components != 3 && header.data.components != 4) {
        return Status::Never("JPEG has " + std::to_string(header.data.components) +
                             " colour components; PostScript takes 1, 3 or 4");
      }
      Status size_ok = CheckSize("JPEG", header.data.shape.width, header.data.shape.height);
      if (!size_ok.ok()) return size_ok;
      sized = true;
    } else if (marker == 0xE0 && size >= 12 && header.bytes.compare(body, 5, std::string_view("JFIF\0", 5)) == 0) {
      const unsigned units = byte(body + 7);
      const double x = word(body + 8), y = word(body + 10);
      // Unit 1 is dots per inch and 2 dots per centimetre: 118 per centimetre gives 118 x 2.54 =
      // 299.72 per inch. With unit 0 the numbers are only a pixel aspect ratio, and the resolution
      // stays unset.
      const double per_inch = units == 1 ? 1.0 : units == 2 ? 2.54 : 0.0;
      if (per_inch > 0 && x > 0 && y > 0) {
        header.data.shape.ppiX = x * per_inch;
        header.data.shape.ppiY = y * per_inch;
      }
    } else if (marker == 0xE1 && size >= 14 && header.bytes.compare(body, 6, std::string_view("Exif\0\0", 6)) == 0) {
      header.data.orientation = ExifOrientation(std::string_view(header.bytes).substr(body + 6, size - 6));
    } else if (marker == 0xEE && size >= 12 && header.bytes.compare(body, 5, "Adobe") == 0) {
      // Only noted here, because the Adobe segment may come before the frame header, when the
      // number of components is not yet known.
      adobe = true;
    }
  }
  // Adobe's programs write CMYK JPEG with the values inverted, and mark it.
  header.data.inverted = adobe && header.data.components == 4;
  header.data.dct = true;
  return header;
}

// Follows the JPEG's structure after the first scan's header to its end
// marker: in the picture data a 0xFF byte is followed by 0 or a restart
// marker; any other marker is a segment (tables, the next scan) skipped by
// its length.
class JpegTail {
 public:
  // The count of `bytes` that belong to the picture; all of them unless
  // the end marker is among them.
  size_t Feed(const unsigned char* bytes, size_t size) {
    // The state is kept between calls, since a block can end anywhere: 0xFF as the last byte of
    // one block and 0xD9 as the first of the next still end the picture.
    size_t at = 0;
    while (at < size && state_ != kEnd) {
      switch (state_) {
        case kData: {
          const void* mark = std::memchr(bytes + at, 0xFF, size - at);
          if (mark == nullptr) return size;
          at = static_cast<size_t>(static_cast<const unsigned char*>(mark) - bytes) + 1;
          state_ = kMarker;
          break;
        }
        case kMarker: {
          const unsigned char marker = bytes[at++];
          // A further 0xFF is a fill byte and leaves the state at kMarker, so the byte after it is
          // still taken as the marker's code.
          if (marker == 0xD9) state_ = kEnd;
          else if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) state_ = kData;
          else if (marker != 0xFF) state_ = kLengthHigh;
          break;
        }
        case kLengthHigh:
          skip_ = static_cast<size_t>(bytes[at++]) << 8;
          state_ = kLengthLow;
          break;
        case kLengthLow:
          skip_ |= bytes[at++];
          // The length includes its own two bytes: 00 0C leaves 10 to skip, and 00 02 leaves none
          // and goes straight back to the data. Below 2 the subtraction would wrap.
          if (skip_ < 2) state_ = kBroken;
          else state_ = (skip_ -= 2) > 0 ? kSkip : kData;
          break;
        case kSkip: {
          const size_t take = std::min(skip_, size - at);
          at += take;
          if ((skip_ -= take) == 0) state_ = kData;
          break;
        }
        case kBroken:
          return size;
        case kEnd:
          break;
      }
    }
    return at;
  }
  bool ended() const { return state_ == kEnd; }
  bool broken() const { return state_ == kBroken; }

 private:
  enum State { kData, kMarker, kLengthHigh, kLengthLow, kSkip, kBroken, kEnd };
  State state_ = kData;
  size_t skip_ = 0;
};

Status WriteJpeg(InputReader& in, PsOutput& out, const PageFrame& frame, const ImageSettings& settings) {
  Result<JpegHeader> header = ReadJpegHeader(in);
  // A failed read looks like a truncated header to the parser, so the input's own error, when
  // there is one, is what gets reported.
  if (!header.ok()) return in.status().ok() ? header.status() : in.status();
  WriteImageStart(out, frame, settings, header->data);
  Ascii85Writer data(out);
  data.Write(reinterpret_cast<const unsigned char*>(header->bytes.data()), header->bytes.size());
  JpegTail tail;
  while (!tail.ended()) {
    std::string_view chunk = in.Chunk();
    if (chunk.empty()) break;
    const auto* bytes = reinterpret_cast<const unsigned char*>(chunk.data());
    // Bytes after the end marker are consumed but not sent, so nothing appended to the picture
    // reaches the printer.
    const size_t used = tail.Feed(bytes, chunk.size());
    // Only the unchecked input of a pipe should normally get this far with damage; part of the
    // page has then been written, and the returned status has to tell the caller.
    if (tail.broken()) return Status::Never("damaged JPEG: a segment of length below 2 in the picture data");
    data.Write(bytes, used);
    in.Consume(chunk.size());
  }
  if (!in.status().ok()) return in.status();
  if (!tail.ended()) return Status::Never("JPEG file ends before its end marker (a truncated file)");
  data.Finish();
  WriteImageEnd(out);
  return out.Finish();
}

// ---- PNG ----

// What the libpng callbacks share with the code that called libpng. libpng
// reports errors by a long jump back into DecodePng, so nothing between the
// two may own anything that needs destroying.
struct PngJob {
  InputReader* in = nullptr;
  PsOutput* out = nullptr;
  const PageFrame* frame = nullptr;
  const ImageSettings* settings = nullptr;
  // A fixed buffer, so that PngError has nothing to allocate just before it jumps.
  char error[256] = "";
  std::string refusal;
  std::vector<unsigned char> image;  // an interlaced picture, whole
  // Holds one row with its alpha removed; rows without alpha are written straight from the decoded
  // bytes.
  std::vector<unsigned char> samples;
  // Both writers are made by StartPng, once the page header is out. `flate` writes into `data`, so
  // `data` must exist first and be finished last.
  std::optional<Ascii85Writer> data;
  std::optional<documents::FlateWriter> flate;

  void Write(const unsigned char* bytes, size_t length) {
    if (flate) flate->Write(bytes, length);
    else data->Write(bytes, length);
  }
};

// libpng requires that its error handler does not return. The message is copied first, because
// WritePng reports it after the jump.
void PngError(png_structp png, png_const_charp message) {
  auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
  std::snprintf(job->error, sizeof job->error, "%s", message);
  png_longjmp(png, 1);
}

// Warnings concern things libpng can pass over, so they neither stop the job nor reach a log.
void PngWarning(png_structp, png_const_charp) {}

void PngRead(png_structp png, png_bytep into, size_t length) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  if (job->in->Read(into, length) != length) png_error(png, "the file ends inside the picture");
}

// The header written and room made for the rows; false with the refusal
// set when the picture is not printed.
bool StartPng(PngJob& job, const ImageShape& shape, int channels, size_t row_bytes, bool interlaced) {
  // Only an interlaced picture has to be held whole, so this limit does not touch the others,
  // which need a single row at a time.
  if (interlaced && row_bytes * shape.height > kMaxDecodedBytes) {
    job.refusal = ("interlaced PNG of " + std::to_string(shape.width) + " x " +
                            std::to_string(shape.height) + " pixels needs more than the " +
                   std::to_string(kMaxDecodedBytes >> 20) + " MB allowed to decode it");
    return false;
  }
  ImageData data;
  data.shape = shape;
  // Two channels are gray with alpha and four are RGB with alpha; the alpha is mixed away in
  // WritePngRow and never counts as a component.
  data.components = channels >= 3 ? 3 : 1;
  data.flate = job.settings->languageLevel >= 3;
  WriteImageStart(*job.out, *job.frame, *job.settings, data);
  job.data.emplace(*job.out);
  if (data.flate) job.flate.emplace(*job.data);
  job.samples.resize(static_cast<size_t>(shape.width) * data.components);
  job.image.resize(interlaced ? row_bytes * shape.height : row_bytes);
  return true;
}

// One decoded row, transparency laid on white, as ASCII85.
void WritePngRow(PngJob& job, const unsigned char* row, unsigned width, int channels) {
  unsigned char* samples = job.samples.data();
  if (channels == 1 || channels == 3) {
    job.Write(row, static_cast<size_t>(width) * channels);
    return;
  }
  const int colours = channels - 1;
  // Each colour is mixed with white by its alpha, and the 127 rounds to the nearest value. Black
  // at alpha 128 gives (0 x 128 + 255 x 127 + 127) / 255 = 127; alpha 0 gives 255 and alpha 255
  // leaves the value alone.
  for (unsigned x = 0; x < width; ++x) {
    const unsigned alpha = row[x * channels + colours];
    for (int c = 0; c < colours; ++c) {
      const unsigned value = row[x * channels + c];
      *samples++ = static_cast<unsigned char>((value * alpha + 255 * (255 - alpha) + 127) / 255);
    }
  }
  job.Write(job.samples.data(), static_cast<size_t>(width) * colours);
}

// The Status and its string end inside this function, so no later jump out of libpng can skip
// their destruction; only the message stays, in the job.
bool CheckSize(PngJob& job, const ImageShape& shape) {
  Status size_ok = CheckSize("PNG", shape.width, shape.height);
  if (!size_ok.ok()) job.refusal = size_ok.message();
  return size_ok.ok();
}

// 0 when the picture was written, 1 when libpng failed, 2 when refused.
int DecodePng(png_structp png, png_infop info, PngJob* job) {
  // Every libpng error in the calls below comes back to this line and ends in 1. No local is read
  // after the jump, so it does not matter that their values may then be undefined.
  if (setjmp(png_jmpbuf(png))) return 1;
  png_read_info(png, info);
  ImageShape shape;
  shape.width = png_get_image_width(png, info);
  shape.height = png_get_image_height(png, info);
  png_uint_32 res_x = 0, res_y = 0;
  int unit = 0;
  // The file gives pixels per metre, and an inch is 0.0254 metres: 11811 becomes just under 300
  // per inch. With an unknown unit the numbers say nothing about size, and the resolution stays
  // unset.
  if (png_get_pHYs(png, info, &res_x, &res_y, &unit) && unit == PNG_RESOLUTION_METER && res_x > 0 && res_y > 0) {
    shape.ppiX = res_x * 0.0254;
    shape.ppiY = res_y * 0.0254;
  }
  // Before libpng makes room for a row.
  if (!CheckSize(*job, shape)) return 2;
  // Palettes become RGB, gray of fewer than 8 bits becomes 8, and a transparency chunk becomes an
  // alpha channel; the next call reduces 16 bits to 8. WritePngRow relies on one byte for each
  // sample.
  png_set_expand(png);
  png_set_scale_16(png);
  const int passes = png_set_interlace_handling(png);
  // Must follow the transformations and precede the two queries below, which otherwise would
  // describe the rows as stored and give too small a buffer.
  png_read_update_info(png, info);
  const int channels = png_get_channels(png, info);
  const size_t row_bytes = png_get_rowbytes(png, info);
  if (!StartPng(*job, shape, channels, row_bytes, passes > 1)) return 2;
  unsigned char* rows = job->image.data();
  if (passes > 1) {
    for (int pass = 0; pass < passes; ++pass) {
      // Each pass fills in some pixels of the row and leaves the others, so every pass must be
      // given the same buffer again. No row can be written before the last pass.
      for (png_uint_32 y = 0; y < shape.height; ++y) png_read_row(png, rows + y * row_bytes, nullptr);
    }
    for (png_uint_32 y = 0; y < shape.height; ++y) WritePngRow(*job, rows + y * row_bytes, shape.width, channels);
  } else {
    for (png_uint_32 y = 0; y < shape.height; ++y) {
      png_read_row(png, rows, nullptr);
      WritePngRow(*job, rows, shape.width, channels);
    }
  }
  // Reads on to the end chunk, so a file that breaks off after its last row still fails.
  png_read_end(png, nullptr);
  return 0;
}

struct PngHandles {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngHandles() = default;
  PngHandles(const PngHandles&) = delete;
  PngHandles& operator=(const PngHandles&) = delete;
  // Runs on every way out of WritePng, including after a jump, because the handles live there and
  // not in DecodePng.
  ~PngHandles() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

Status WritePng(InputReader& in, PsOutput& out, const PageFrame& frame, const ImageSettings& settings) {
  unsigned char signature[8];
  if (in.Read(signature, sizeof signature) != sizeof signature || png_sig_cmp(signature, 0, sizeof signature) != 0) {
    return in.status().ok() ? Status::Never("not a PNG file: no PNG signature") : in.status();
  }
  PngJob job;
  job.in = &in;
  job.out = &out;
  job.frame = &frame;
  job.settings = &settings;
  // Declared after `job` and so destroyed before it: libpng keeps pointers to the job as long as
  // the handles exist.
  PngHandles handles;
  handles.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, PngError, PngWarning);
  if (handles.png == nullptr) return Status::TryLater("cannot start the PNG decoder");
  handles.info = png_create_info_struct(handles.png);
  if (handles.info == nullptr) return Status::TryLater("cannot start the PNG decoder");
  png_set_read_fn(handles.png, &job, PngRead);
  // The eight bytes were already taken from the input above, and libpng would otherwise look for
  // the signature in what follows.
  png_set_sig_bytes(handles.png, sizeof signature);
  // The size is checked here against the picture's own limits, after libpng's
  // default limit of a million pixels a side.
  png_set_user_limits(handles.png, 0x7fffffff, 0x7fffffff);
  switch (DecodePng(handles.png, handles.info, &job)) {
    case 1:
      // PngRead turns a failed read into a libpng error, so the input's own status is asked before
      // the picture is called damaged.
      if (!in.status().ok()) return in.status();
      return Status::Never(std::string("damaged PNG: ") + job.error);
    case 2:
      return Status::Never(job.refusal);
    default:
      break;
  }
  // The order matters: finishing Flate still pushes compressed bytes into the ASCII85 writer,
  // which must not have written its end yet.
  if (job.flate) job.flate->Finish();
  job.data->Finish();
  WriteImageEnd(out);
  return out.Finish();
}

// ---- Reading a file through before converting it ----

Status CheckJpeg(InputReader& in) {
  // The same walk as WriteJpeg without output. It follows markers and lengths but decodes no
  // picture data, so damage inside a scan passes unnoticed.
  Result<JpegHeader> header = ReadJpegHeader(in);
  if (!header.ok()) return in.status().ok() ? header.status() : in.status();
  JpegTail tail;
  while (!tail.ended()) {
    std::string_view chunk = in.Chunk();
    if (chunk.empty()) break;
    tail.Feed(reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size());
    if (tail.broken()) return Status::Never("damaged JPEG: a segment of length below 2 in the picture data");
    in.Consume(chunk.size());
  }
  if (!in.status().ok()) return in.status();
  if (!tail.ended()) return Status::Never("JPEG file ends before its end marker (a truncated file)");
  return Status::Ok();
}

uint32_t BigEndian32(const unsigned char* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

// The PNG's chunks and their check sums, as libpng will find them: a
// critical chunk that fails its check sum is an error, an ancillary one is
// left out.
Status CheckPng(InputReader& in) {
  unsigned char head[8];
  if (in.Read(head, sizeof head) != sizeof head || png_sig_cmp(head, 0, sizeof head) != 0) {
    return in.status().ok() ? Status::Never("not a PNG file: no PNG signature") : in.status();
  }
  // Covers every place where the input can run out; each of them asks the input's status first, so
  // a read error is not called damage.
  const Status truncated = Status::Never("damaged PNG: the file ends inside the picture");
  for (bool first = true;; first = false) {
    if (in.Read(head, sizeof head) != sizeof head) return in.status().ok() ? truncated : in.status();
    const uint32_t length = BigEndian32(head);
    const std::string type(reinterpret_cast<const char*>(head + 4), 4);
    if (!std::all_of(type.begin(), type.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); })) {
      return Status::Never("damaged PNG: a chunk without a valid name");
    }
    if (length > 0x7fffffff) return Status::Never("damaged PNG: " + type + ": a chunk length out of range");
    // Refuses both a file whose first chunk is something else and a second IHDR later on.
    if (first != (type == "IHDR")) return Status::Never("damaged PNG: the header chunk is not first");
    if (first && length != 13) return Status::Never("damaged PNG: IHDR: a header of " + std::to_string(length) + " bytes");
    // The check sum covers the chunk's name and data but not its length, so it starts with the
    // four name bytes. A chunk of length 0 skips the loop and is checked on the name alone.
    uLong sum = crc32(0, head + 4, 4);
    unsigned char ihdr[8] = {};  // the header's width and height
    size_t kept = 0;
    for (uint32_t left = length; left > 0;) {
      std::string_view chunk = in.Chunk();
      if (chunk.empty()) return in.status().ok() ? truncated : in.status();
      const size_t take = std::min<size_t>(chunk.size(), left);
      const auto* bytes = reinterpret_cast<const unsigned char*>(chunk.data());
      if (first) {
        // The 13 bytes of the header can be split over blocks: after a block with 3 of them, the
        // next adds min(10, 8 - 3) = 5, and from then on `keep` is 0.
        const size_t keep = std::min<size_t>(take, sizeof ihdr - kept);
        std::copy(bytes, bytes + keep, ihdr + kept);
        kept += keep;
      }
      sum = crc32(sum, bytes, static_cast<uInt>(take));
      in.Consume(take);
      left -= static_cast<uint32_t>(take);
    }
    unsigned char check[4];
    if (in.Read(check, sizeof check) != sizeof check) return in.status().ok() ? truncated : in.status();
    // A capital first letter marks a chunk the picture cannot be decoded without.
    const bool critical = type[0] >= 'A' && type[0] <= 'Z';
    if (BigEndian32(check) != sum && critical) return Status::Never("damaged PNG: " + type + ": CRC error");
    if (first) {
      // Asked only after the check sum was compared, so a damaged header is reported as such and
      // not as a picture of odd size.
      Status size_ok = CheckSize("PNG", BigEndian32(ihdr), BigEndian32(ihdr + 4));
      if (!size_ok.ok()) return size_ok;
    }
    if (type == "IEND") return Status::Ok();
  }
}

}  // namespace

// Works in points and needs sides above zero. A 3000 x 2000 picture without a resolution, on an
// area of 576 x 756 with kAuto, fits at 0.192 upright and 0.252 turned; it is turned, becomes 504
// x 756, and centred it starts 36 points from the left edge.
ImagePlacement PlaceImage(const PageFrame& frame, const ImageSettings& settings, const ImageShape& shape) {
  const double area_width = frame.right - frame.left, area_height = frame.top - frame.bottom;
  double natural_width = shape.width, natural_height = shape.height;  // points, at 72 pixels to the inch
  // A resolution asked for replaces the file's own: 300 pixels at 300 per inch are 72 points,
  // whatever the file says.
  if (settings.ppi) {
    natural_width *= 72 / *settings.ppi;
    natural_height *= 72 / *settings.ppi;
  } else if (shape.ppiX > 0 && shape.ppiY > 0) {
    natural_width *= 72 / shape.ppiX;
    natural_height *= 72 / shape.ppiY;
  }
  ImagePlacement place;
  place.turn = settings.turn;
  if (place.turn == ImageTurn::kAuto) {
    const double plain = std::min(area_width / natural_width, area_height / natural_height);
    const double turned = std::min(area_width / natural_height, area_height / natural_width);
    // The small margin keeps rounding from deciding a tie, so a square picture is not turned.
    place.turn = turned > plain * (1 + 1e-9) ? ImageTurn::kQuarter : ImageTurn::kNone;
  }
  const bool sideways = place.turn == ImageTurn::kQuarter;
  const double width = sideways ? natural_height : natural_width;
  const double height = sideways ? natural_width : natural_height;
  const double fit = std::min(area_width / width, area_height / height);
  double factor;
  // The first setting present decides. A resolution is kept unless the picture would not fit;
  // scaling is a percentage of the fitted size and may exceed the area; fit-to-page also enlarges;
  // without any of them the picture is only ever made smaller.
  if (settings.ppi) factor = std::min(1.0, fit);
  else if (settings.scaling) factor = fit * *settings.scaling / 100;
  else if (settings.fitToPage) factor = fit;
  else factor = std::min(1.0, fit);
  place.width = width * factor;
  place.height = height * factor;
  // The free space is shared out by the alignment, 0 for left or bottom and 1 for right or top. It
  // is negative when scaling exceeds the area: 576 - 1152 at 0.5 gives -288, so the excess is cut
  // equally on both sides.
  place.x = frame.left + (area_width - place.width) * settings.alignX;
  place.y = frame.bottom + (area_height - place.height) * settings.alignY;
  return place;
}

// `option` gives null for an option that was not set, which leaves the default in place. The first
// value that cannot be used ends the parsing with its refusal.
Result<ImageSettings> ImageSettings::FromOptions(const std::function<const char*(std::string_view name)>& option) {
  ImageSettings settings;
  if (const char* value = option("fit-to-page")) {
    auto flag = documents::ParseFlag("fit-to-page", value);
    if (!flag.ok()) return flag.status();
    settings.fitToPage = *flag;
  }
  if (const char* value = option("scaling")) {
    auto number = documents::ParseNumber("scaling", value, 1, 800, true);
    if (!number.ok()) return number.status();
    settings.scaling = *number;
  }
  if (const char* value = option("ppi")) {
    auto number = documents::ParseNumber("ppi", value, 1, 9600, false);
    if (!number.ok()) return number.status();
    settings.ppi = *number;
  }
  if (const char* value = option("position")) {
    struct Position {
      std::string_view name;
      double x, y;
    };
    static constexpr Position kPositions[] = {
        {"center", 0.5, 0.5}, {"top", 0.5, 1},       {"bottom", 0.5, 0},    {"left", 0, 0.5},      {"right", 1, 0.5},
        {"top-left", 0, 1},   {"top-right", 1, 1},   {"bottom-left", 0, 0}, {"bottom-right", 1, 0},
    };
    const auto* found = std::find_if(std::begin(kPositions), std::end(kPositions),
                                     [value](const Position& p) { return p.name == value; });
    if (found == std::end(kPositions)) {
      return documents::Refusal("position", value, "not center, top, bottom, left, right or a corner (top-left...)");
    }
    settings.alignX = found->x;
    settings.alignY = found->y;
  }
  // The stage turns the page as these say; the picture then keeps the
  // way it was asked for.
  if (const char* value = option("landscape")) {
    auto flag = documents::ParseFlag("landscape", value);
    if (!flag.ok()) return flag.status();
    // Set for any valid value, false included: once the option is given, the picture is no longer
    // turned automatically.
    settings.turn = ImageTurn::kNone;
  }
  if (const char* value = option("orientation-requested")) {
    auto number = documents::ParseNumber("orientation-requested", value, 3, 6, true);
    if (!number.ok()) return number.status();
    settings.turn = ImageTurn::kNone;
  }
  if (const char* value = option("title")) settings.title = value;
  return settings;
}

Status WriteImageDocument(int input_fd, int output_fd, ImageKind kind, const PageFrame& frame,
                          const ImageSettings& settings) {
  // Written as a negation so that a frame with a NaN edge is refused too, since every comparison
  // with NaN is false.
  if (!(frame.right > frame.left && frame.top > frame.bottom)) {
    return Status::Never("the page has no imageable area to print the picture in");
  }
  // A file that can be read twice is read through first, so that a damaged
  // one is refused before a byte of the page is written.
  struct stat input {};
  // The present position and not 0, because the caller may hand over a file already read in part.
  // On a pipe lseek fails and the check is left out.
  const off_t start = lseek(input_fd, 0, SEEK_CUR);
  if (start >= 0 && fstat(input_fd, &input) == 0 && S_ISREG(input.st_mode)) {
    // This reader lives only for the check. It may have buffered bytes, so the conversion starts
    // with a new reader after the descriptor is set back.
    InputReader check(input_fd);
    Status checked = kind == ImageKind::kJpeg ? CheckJpeg(check) : CheckPng(check);
    if (!checked.ok()) return checked;
    if (lseek(input_fd, start, SEEK_SET) != start) {
      return Status::Never(std::string("cannot read the picture again: ") + std::strerror(errno));
    }
  }
  InputReader in(input_fd);
  PsOutput out(output_fd);
  return kind == ImageKind::kJpeg ? WriteJpeg(in, out, frame, settings) : WritePng(in, out, frame, settings);
}

}  // namespace orvex
