// The zxing-cpp engine of the barcode scanner: every format, try-harder and
// try-rotate, pixels read in place at their stride. Nothing the library
// throws leaves the engine.
#pragma once

#include "tl/core/string.h"
#include "tl/image/barcodescanner.h"
#include "tl/image/pixelbuffer.h"

namespace tl {

void zxingscanner_init(zxingscanner_t& engine);
void zxingscanner_term(zxingscanner_t& engine);
// Reads L_8, RGB_888, RGBA_8888 and ABGR_8888 pixels in place.
bool zxingscanner_scan(zxingscanner_t& engine, const pixelbuffer_t& pixels, string_t& text);

}  // namespace tl
