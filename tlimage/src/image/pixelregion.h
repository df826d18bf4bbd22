// Whole-pixel regions of blit rectangles, shared by the blitters.
#pragma once

#include <cstdint>

#include "tl/image/geometry.h"
#include "tl/image/pixelbuffer.h"

namespace tl {

// The truncated top-left corner and the truncated width and height of a rectangle.
struct pixelregion_t {
  uint32_t left;
  uint32_t top;
  uint32_t width;
  uint32_t height;
};

// False when the rectangle is not inside the buffer (edges included), is
// inverted, or after truncation reaches past the last pixel. Null means the whole buffer.
inline bool pixelregion_make(const pixelbuffer_t& pb, const rect_t* rect, pixelregion_t& out) {
  const surface_t& s = pb.surface;
  out = pixelregion_t{0, 0, s.width, s.height};
  if (!rect) return true;
  if (!rect_contains(rect_make(0.0f, 0.0f, float(s.width), float(s.height)), *rect)) return false;
  if (!rect_is_valid(*rect)) return false;  // inverted: no size to truncate
  // Float sides above 2^24 round, so check the whole pixels against the integer size too.
  uint64_t left = uint64_t(rect->left), top = uint64_t(rect->top);
  uint64_t width = uint64_t(rect_width(*rect)), height = uint64_t(rect_height(*rect));
  if (left + width > s.width || top + height > s.height) return false;
  out = pixelregion_t{uint32_t(left), uint32_t(top), uint32_t(width), uint32_t(height)};
  return true;
}

inline bool pixelregion_is_empty(const pixelregion_t& r) { return r.width == 0 || r.height == 0; }

// True when the bytes behind pixelbuffer_ptr hold the whole image the surface describes.
inline bool pixelbuffer_holds_pixels(const pixelbuffer_t& pb) {
  const buffer_t& b = pb.bytes;
  const uint8_t* base = b.ptr ? b.ptr : b.mem;
  if (!base) return false;
  uint64_t readable = b.num_bytes;
  if (b.mem && base >= b.mem && uint64_t(base - b.mem) <= b.max_bytes) {
    uint64_t room = b.max_bytes - uint64_t(base - b.mem);
    if (room > readable) readable = room;
  }
  return readable >= pixelbuffer_size(pb.surface.width, pb.surface.height, pb.surface.format);
}

}  // namespace tl
