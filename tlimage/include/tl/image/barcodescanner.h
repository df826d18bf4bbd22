// The barcode scanner: finds one barcode in a decoded image.
//
// Two engines read the same 8-bit grey copy of the image: zbar and zxing-cpp.
// The engine that found the last code is tried first. When neither finds
// anything at full size, the image is halved again and again while either
// side is still 512 pixels or more, and both engines look at every level.
// The grey copy and the two halving buffers keep their memory between scans,
// so a scanner fed frames of one size allocates once. A scanner belongs to
// one thread; the engines keep no state between calls.
//
// The text is the code's decoded content: zbar's bytes as they come, zxing's
// wide text converted to UTF-8. Codes may carry any bytes, so the text is cut
// at an embedded NUL; callers that build file names from it must still make
// it safe.
#pragma once

#include "tl/core/string.h"
#include "tl/image/image.h"
#include "tl/image/pixelbuffer.h"

namespace tl {

// Levels are halved while either side is at least this long.
constexpr uint32_t BARCODE_MIN_HALVING_SIDE = 512;

// The engines hold no state, so their records are empty; what they do is
// private to the library (src/barcode/).
struct zbarscanner_t {};
struct zxingscanner_t {};

struct barcodescanner_t {
  bool preference;  // true: zbar first
  zbarscanner_t zbar;
  zxingscanner_t zxing;
  pixelbuffer_t grey;
  pixelbuffer_t levels[2];
};

void barcodescanner_init(barcodescanner_t& scanner);
void barcodescanner_term(barcodescanner_t& scanner);
// True when a code was found; the text is left as it was otherwise.
bool barcodescanner_scan(barcodescanner_t& scanner, const image_t& image, string_t& text);

}  // namespace tl
