// The PPD model as the rest of the program sees it: load a file, look up and
// mark options, find page sizes, write the PJL job header. Each concept has
// its own header; this one gathers them.
#ifndef ORVEX_PPD_PPD_H_
#define ORVEX_PPD_PPD_H_

#include "ppd/emit.h"
#include "ppd/mark.h"
#include "ppd/model.h"
#include "ppd/reader.h"
#include "ppd/size.h"

#endif  // ORVEX_PPD_PPD_H_
