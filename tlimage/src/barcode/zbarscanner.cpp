// The zbar engine: every symbology, grey pixels read in place.
#include "barcode/zbarscanner.h"

#include <zbar.h>

#include <cstring>

#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/core/time.h"

namespace tl {

void zbarscanner_init(zbarscanner_t&) {}

void zbarscanner_term(zbarscanner_t&) {}

bool zbarscanner_scan(zbarscanner_t&, const pixelbuffer_t& pixels, string_t& text) {
  timer_t timer;
  timer_init(timer);
  timer_start(timer, 0, TIMEUNIT_Infinite);
  const surface_t& s = pixelbuffer_surface(pixels);
  const uint8_t* data = pixelbuffer_ptr(pixels);
  // zbar reads width × height grey bytes; a short buffer would be overrun.
  const uint64_t grey_bytes = uint64_t(s.width) * s.height;
  if (!data || grey_bytes == 0 || pixelbuffer_num_bytes(pixels) < grey_bytes) {
    TL_LOG_ERROR(App, "zbar: no pixels to scan (%ux%u)", s.width, s.height);
    return false;
  }
  // Other formats are scanned as grey bytes all the same: the first
  // width × height bytes, which is all zbar can read.
  TL_ASSERT(s.format == PIXELFORMAT_L_8);

  zbar::zbar_image_scanner_t* scanner = zbar::zbar_image_scanner_create();
  zbar::zbar_image_t* image = scanner ? zbar::zbar_image_create() : nullptr;
  if (!scanner || !image) {
    TL_LOG_ERROR(App, "zbar: cannot create the scanner");
    if (scanner) zbar::zbar_image_scanner_destroy(scanner);
    return false;
  }
  zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 1);
  zbar::zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
  zbar::zbar_image_set_size(image, s.width, s.height);
  zbar::zbar_image_set_data(image, data, static_cast<unsigned long>(pixelbuffer_num_bytes(pixels)), nullptr);

  bool found = false;
  if (zbar::zbar_scan_image(scanner, image) > 0) {
    for (const zbar::zbar_symbol_t* symbol = zbar::zbar_image_first_symbol(image); symbol;
         symbol = zbar::zbar_symbol_next(symbol)) {
      const char* bytes = zbar::zbar_symbol_get_data(symbol);
      size_t length = bytes ? zbar::zbar_symbol_get_data_length(symbol) : 0;
      // The text ends at an embedded NUL, as every C string reader would see it.
      if (const void* nul = length ? std::memchr(bytes, 0, length) : nullptr)
        length = size_t(static_cast<const char*>(nul) - bytes);
      if (length == 0) continue;
      string_set(text, bytes, length);
      found = true;
      break;
    }
  }
  zbar::zbar_image_destroy(image);
  zbar::zbar_image_scanner_destroy(scanner);

  const float ms = timer_elapsedf(timer, TIMEUNIT_Milliseconds);
  if (found)
    TL_LOG_INFO(App, "scanned zbar barcode in %.2fms: %s", double(ms), TL_LOG_TEXT(text));
  else
    log_writef(LOGLEVEL_Verbose, LOGMODULE_App, "no zbar barcode found within %.2fms", double(ms));
  return found;
}

}  // namespace tl
