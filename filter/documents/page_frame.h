// The sheet a document is laid out on: the media size and the area of it
// the printer can mark (the imageable area), in PostScript points, with the
// corners in the PPD's order (lower left x, y, upper right x, y). The
// converters read it and never look for where it came from.
#ifndef ORVEX_FILTER_DOCUMENTS_PAGE_FRAME_H_
#define ORVEX_FILTER_DOCUMENTS_PAGE_FRAME_H_

#include <string>

namespace orvex {

struct PageFrame {
  double width = 612, height = 792;
  double left = 0, bottom = 0, right = 612, top = 792;
  std::string mediaName;
};

}  // namespace orvex

#endif  // ORVEX_FILTER_DOCUMENTS_PAGE_FRAME_H_
