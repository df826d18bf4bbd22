// Float colours and one-pixel conversions.
#include "tl/image/rgba.h"

#include "tl/core/string.h"

namespace tl {

namespace {
// Converts between float colours and single pixels: rgba_set scales a pixel's bytes to 0..1, and
// rgba_get32 cuts the channels back to bytes and packs them with the pixel's first byte in the low
// bits.
constexpr float k_inv255 = 1.0f / 255.0f;
// Truncates toward zero, no rounding or clamping: a channel beyond 0..1 keeps
// the low byte of its integer value. NaN and values no integer holds give 0
// rather than an undefined conversion.
inline uint32_t to_byte(float v) {
  // For example 0.5 gives 127.5 and so 127, while 1.5 gives 382 and wraps to 126.
  float x = v * 255.0f;
  // The negated test also catches NaN, which fails both comparisons.
  if (!(x > -2147483648.0f && x < 2147483648.0f)) return 0;
  return uint32_t(int32_t(x)) & 0xFF;
}
}  // namespace

void rgba_init(rgba_t& c) { c = rgba_t{0.0f, 0.0f, 0.0f, 0.0f}; }
rgba_t rgba_make(float red, float green, float blue, float alpha) { return rgba_t{red, green, blue, alpha}; }
void rgba_set(rgba_t& c, float red, float green, float blue, float alpha) { c = rgba_t{red, green, blue, alpha}; }
void rgba_set(rgba_t& c, const rgba_t& other) { c = other; }

// A null pixel or a format without a case leaves the colour as it was.
void rgba_set(rgba_t& c, pixelformat_t format, const void* pixel) {
  if (!pixel) return;
  const uint8_t* p = static_cast<const uint8_t*>(pixel);
  switch (format) {
    case PIXELFORMAT_RGB_888: c = rgba_t{p[0] * k_inv255, p[1] * k_inv255, p[2] * k_inv255, 1.0f}; break;
    case PIXELFORMAT_RGBA_8888: c = rgba_t{p[0] * k_inv255, p[1] * k_inv255, p[2] * k_inv255, p[3] * k_inv255}; break;
    // Alpha is stored first here, so red comes from byte 3.
    case PIXELFORMAT_ABGR_8888: c = rgba_t{p[3] * k_inv255, p[2] * k_inv255, p[1] * k_inv255, p[0] * k_inv255}; break;
    case PIXELFORMAT_L_8: c = rgba_t{p[0] * k_inv255, p[0] * k_inv255, p[0] * k_inv255, 1.0f}; break;
    default: break;
  }
}

bool rgba_eq(const rgba_t& a, const rgba_t& b) {
  return float_eq(a.red, b.red) && float_eq(a.green, b.green) && float_eq(a.blue, b.blue) && float_eq(a.alpha, b.alpha);
}

uint32_t rgba_get32(const rgba_t& c, pixelformat_t format) {
  // Each value fits in 8 bits, so the shifted channels cannot overlap.
  uint32_t r = to_byte(c.red), g = to_byte(c.green), b = to_byte(c.blue), a = to_byte(c.alpha);
  switch (format) {
    case PIXELFORMAT_RGB_888: return r | g << 8 | b << 16;
    case PIXELFORMAT_RGBA_8888: return r | g << 8 | b << 16 | a << 24;
    // Pure red with zero alpha packs to 0xFF000000 here, but to 0x000000FF as RGBA_8888.
    case PIXELFORMAT_ABGR_8888: return a | b << 8 | g << 16 | r << 24;
    case PIXELFORMAT_L_8: return rgb_luminance(r, g, b);
    default: return 0;
  }
}

}  // namespace tl
