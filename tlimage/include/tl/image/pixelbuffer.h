// Decoded pixels: a byte buffer (tag "pix") and the surface that describes it.
//
// Rows are packed top row first without padding, so the stride is always
// width × bytes per pixel. Copies share the bytes until one of them writes.
// A writer calls pixelbuffer_alloc (size, format, orientation), then
// pixelbuffer_lock, writes rows at the stride and ends with pixelbuffer_unlock,
// which sets the byte count; readers use pixelbuffer_ptr and the stride.
#pragma once

#include <cstdint>

#include "tl/core/buffer.h"
#include "tl/core/scoped.h"
#include "tl/image/geometry.h"
#include "tl/image/surface.h"

namespace tl {

constexpr uint32_t PIXELBUFFER_TAG = make_tag("pix");

struct pixelbuffer_t {
  buffer_t bytes;
  surface_t surface;
};

void pixelbuffer_init(pixelbuffer_t& pb);
void pixelbuffer_term(pixelbuffer_t& pb);
using pixelbuffer_scope = scoped<pixelbuffer_t, pixelbuffer_init, pixelbuffer_term>;
// Empties the bytes (keeping the storage for reuse) and resets the surface.
void pixelbuffer_clear(pixelbuffer_t& pb);
bool pixelbuffer_is_valid(const pixelbuffer_t& pb);
void pixelbuffer_set(pixelbuffer_t& dst, const pixelbuffer_t& src);
// Makes room for the pixels and sets the surface; the byte count stays as it
// was until the next unlock. False (surface unchanged) when memory cannot be had.
bool pixelbuffer_alloc(pixelbuffer_t& pb, uint32_t width, uint32_t height, pixelformat_t format,
                       orientation_t orientation);
// The first pixel, or the pixel at the rectangle's truncated top-left corner;
// null without storage or when the rectangle is not inside the image.
const uint8_t* pixelbuffer_ptr(const pixelbuffer_t& pb, const rect_t* rect = nullptr);
uint64_t pixelbuffer_stride(const pixelbuffer_t& pb);
inline uint64_t pixelbuffer_num_bytes(const pixelbuffer_t& pb) { return buffer_num_bytes(pb.bytes); }
inline const surface_t& pixelbuffer_surface(const pixelbuffer_t& pb) { return pb.surface; }
bool pixelbuffer_lock(pixelbuffer_t& pb, const rect_t* rect, uint64_t& stride, uint8_t*& ptr);
void pixelbuffer_unlock(pixelbuffer_t& pb);

// width × height × bytes per pixel, 0 when it does not fit 64 bits.
uint64_t pixelbuffer_size(uint32_t width, uint32_t height, pixelformat_t format);

}  // namespace tl
