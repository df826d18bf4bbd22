// The two-engine barcode scanner with its shrinking pyramid.
#include "tl/image/barcodescanner.h"

#include "barcode/zbarscanner.h"
#include "barcode/zxingscanner.h"
#include "tl/core/log.h"
#include "tl/image/pixelengine.h"

namespace tl {

namespace {

// Preferred engine first; a find by the other one makes it the preferred.
bool scan_level(barcodescanner_t& scanner, const pixelbuffer_t& pixels, string_t& text) {
  const bool zbar_first = scanner.preference;
  for (int pass = 0; pass < 2; ++pass) {
    const bool use_zbar = (pass == 0) == zbar_first;
    const bool found =
        use_zbar ? zbarscanner_scan(scanner.zbar, pixels, text) : zxingscanner_scan(scanner.zxing, pixels, text);
    if (!found) continue;
    if (pass == 1) scanner.preference = !scanner.preference;
    return true;
  }
  return false;
}

bool worth_halving(const surface_t& s) {
  if (s.width < BARCODE_MIN_HALVING_SIDE && s.height < BARCODE_MIN_HALVING_SIDE) return false;
  // Past 512 : 1 the short side would halve to nothing.
  return (s.width >> 1) != 0 && (s.height >> 1) != 0;
}

}  // namespace

void barcodescanner_init(barcodescanner_t& scanner) {
  scanner.preference = true;
  zbarscanner_init(scanner.zbar);
  zxingscanner_init(scanner.zxing);
  pixelbuffer_init(scanner.grey);
  for (pixelbuffer_t& level : scanner.levels) pixelbuffer_init(level);
}

void barcodescanner_term(barcodescanner_t& scanner) {
  for (pixelbuffer_t& level : scanner.levels) pixelbuffer_term(level);
  pixelbuffer_term(scanner.grey);
  zxingscanner_term(scanner.zxing);
  zbarscanner_term(scanner.zbar);
}

bool barcodescanner_scan(barcodescanner_t& scanner, const image_t& image, string_t& text) {
  const pixelbuffer_t& source = image_buffer(image);
  const surface_t& s = pixelbuffer_surface(source);
  // Camera images may arrive broken: never read past the bytes there are.
  const uint64_t size = pixelbuffer_size(s.width, s.height, s.format);
  if (!pixelbuffer_is_valid(source) || !pixelbuffer_ptr(source) || size == 0 || pixelbuffer_num_bytes(source) < size) {
    TL_LOG_ERROR(App, "barcode: no pixels to scan (%ux%u %s)", s.width, s.height,
                 string_cstr(pixelformat_to_str(s.format)));
    return false;
  }

  pixelengine_scope engine;

  // Both engines and every level read the one grey copy; a format the
  // blitter cannot convert is scanned as it is.
  const pixelbuffer_t* pixels = &source;
  if (s.format != PIXELFORMAT_L_8 &&
      pixelbuffer_alloc(scanner.grey, s.width, s.height, PIXELFORMAT_L_8, s.orientation) &&
      pixelengine_blit(engine, source, scanner.grey, FILTERMODE_Bilinear))
    pixels = &scanner.grey;

  bool found = scan_level(scanner, *pixels, text);
  unsigned next = 0;
  while (!found && worth_halving(pixelbuffer_surface(*pixels))) {
    const surface_t& from = pixelbuffer_surface(*pixels);
    pixelbuffer_t& level = scanner.levels[next];
    next ^= 1;
    if (!pixelbuffer_alloc(level, from.width >> 1, from.height >> 1, from.format, from.orientation) ||
        !pixelengine_blit(engine, *pixels, level, FILTERMODE_Bilinear)) {
      TL_LOG_ERROR(App, "barcode: cannot halve %ux%u for scanning", from.width, from.height);
      break;
    }
    pixels = &level;
    found = scan_level(scanner, *pixels, text);
  }

  return found;
}

}  // namespace tl
