// The description of an image: size, pixel format and orientation.
//
// A value type. Valid when both sides are non-zero and the format is real;
// the orientation is not checked (Unknown means "take it from the EXIF data").
#pragma once

#include <cstdint>

#include "tl/image/enums.h"

namespace tl {

struct surface_t {
  uint32_t width;
  uint32_t height;
  pixelformat_t format;
  orientation_t orientation;
};

void surface_init(surface_t& s);
inline void surface_term(surface_t&) {}
void surface_clear(surface_t& s);
bool surface_is_valid(const surface_t& s);
void surface_set(surface_t& s, uint32_t width, uint32_t height, pixelformat_t format, orientation_t orientation);
void surface_set(surface_t& s, const surface_t& other);
inline uint32_t surface_width(const surface_t& s) { return s.width; }
inline uint32_t surface_height(const surface_t& s) { return s.height; }
inline pixelformat_t surface_format(const surface_t& s) { return s.format; }
inline orientation_t surface_orientation(const surface_t& s) { return s.orientation; }
bool surface_eq(const surface_t& a, const surface_t& b);
inline bool surface_ne(const surface_t& a, const surface_t& b) { return !surface_eq(a, b); }

}  // namespace tl
