// The zxing-cpp engine: every format, try-harder and try-rotate, pixels read in place.
#include "barcode/zxingscanner.h"

#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>

#include <climits>
#include <string>

#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/core/time.h"

namespace tl {

namespace {

// The library's view of each pixel format (red, green, blue byte positions).
bool view_format(pixelformat_t format, ZXing::ImageFormat& out) {
  switch (format) {
    case PIXELFORMAT_RGB_888: out = ZXing::ImageFormat::RGB; return true;
    case PIXELFORMAT_RGBA_8888: out = ZXing::ImageFormat::RGBX; return true;
    case PIXELFORMAT_ABGR_8888: out = ZXing::ImageFormat::XBGR; return true;
    case PIXELFORMAT_L_8: out = ZXing::ImageFormat::Lum; return true;
    default: return false;
  }
}

}  // namespace

void zxingscanner_init(zxingscanner_t&) {}

void zxingscanner_term(zxingscanner_t&) {}

bool zxingscanner_scan(zxingscanner_t&, const pixelbuffer_t& pixels, string_t& text) {
  timer_t timer;
  timer_init(timer);
  timer_start(timer, 0, TIMEUNIT_Infinite);
  const surface_t& s = pixelbuffer_surface(pixels);
  const uint8_t* data = pixelbuffer_ptr(pixels);
  const uint64_t stride = pixelbuffer_stride(pixels);
  const uint64_t size = stride * s.height;
  // The library addresses pixels with int arithmetic.
  if (!data || size == 0 || pixelbuffer_num_bytes(pixels) < size || size > uint64_t(INT_MAX)) {
    TL_LOG_ERROR(App, "zxing: no pixels to scan (%ux%u)", s.width, s.height);
    return false;
  }
  ZXing::ImageFormat format = ZXing::ImageFormat::None;
  if (!TL_ASSERT(view_format(s.format, format))) return false;

  bool found = false;
  try {
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::None);  // none named: every format
    hints.setBinarizer(ZXing::Binarizer::LocalAverage);
    hints.setIsPure(false);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    // The scanner's own pyramid does the shrinking.
    hints.setTryDownscale(false);
    const ZXing::ImageView view(data, int(s.width), int(s.height), format, int(stride));
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (result.isValid()) {
      // The text stops at an embedded NUL.
      string_scope utf8;
      string_set(utf8, result.text().c_str());
      if (string_not_empty(utf8)) {
        string_set(text, utf8);
        found = true;
      }
    }
  } catch (const std::exception& e) {
    TL_LOG_ERROR(App, "zxing: decode failed: %s", e.what());
  } catch (...) {
    TL_LOG_ERROR(App, "zxing: decode failed");
  }

  const float ms = timer_elapsedf(timer, TIMEUNIT_Milliseconds);
  if (found)
    TL_LOG_INFO(App, "scanned zxing barcode in %.2fms: %s", double(ms), TL_LOG_TEXT(text));
  else
    log_writef(LOGLEVEL_Verbose, LOGMODULE_App, "no zxing barcode found within %.2fms", double(ms));
  return found;
}

}  // namespace tl
