// The zbar engine of the barcode scanner: every symbology, grey pixels read
// in place. The first width × height bytes are handed to zbar, so a buffer
// shorter than that is refused before zbar sees it.
#pragma once

#include "tl/core/string.h"
#include "tl/image/barcodescanner.h"
#include "tl/image/pixelbuffer.h"

namespace tl {

void zbarscanner_init(zbarscanner_t& engine);
void zbarscanner_term(zbarscanner_t& engine);
// Reads the pixels as L_8 (any other format asserts and is read as grey bytes).
bool zbarscanner_scan(zbarscanner_t& engine, const pixelbuffer_t& pixels, string_t& text);

}  // namespace tl
