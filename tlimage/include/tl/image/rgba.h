// Float colours and their conversions to and from one pixel.
//
// Channels are nominally 0 to 1 and never clamped. Packing truncates each
// channel × 255 toward zero; grey is the integer luminance (2R + 4G + B) >> 3,
// whose weights sum to 7/8, shared with the pixel engine and the histograms.
#pragma once

#include <cstdint>

#include "tl/image/enums.h"

namespace tl {

struct rgba_t {
  float red;
  float green;
  float blue;
  float alpha;
};

void rgba_init(rgba_t& c);
inline void rgba_term(rgba_t&) {}
rgba_t rgba_make(float red, float green, float blue, float alpha);
void rgba_set(rgba_t& c, float red, float green, float blue, float alpha);
void rgba_set(rgba_t& c, const rgba_t& other);
// Reads one pixel of the format; an unknown format leaves the colour as it is.
void rgba_set(rgba_t& c, pixelformat_t format, const void* pixel);
inline float rgba_red(const rgba_t& c) { return c.red; }
inline float rgba_green(const rgba_t& c) { return c.green; }
inline float rgba_blue(const rgba_t& c) { return c.blue; }
inline float rgba_alpha(const rgba_t& c) { return c.alpha; }
bool rgba_eq(const rgba_t& a, const rgba_t& b);
inline bool rgba_ne(const rgba_t& a, const rgba_t& b) { return !rgba_eq(a, b); }

// One pixel of the format as a 32-bit value whose little-endian bytes are the
// pixel's bytes (unused high bytes zero); 0 for an unknown format.
uint32_t rgba_get32(const rgba_t& c, pixelformat_t format);

// Integer luminance of 8-bit red, green and blue.
inline uint8_t rgb_luminance(uint32_t r, uint32_t g, uint32_t b) { return uint8_t((2 * r + 4 * g + b) >> 3); }

}  // namespace tl
