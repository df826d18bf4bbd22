// Pixel buffers over copy-on-write byte buffers.
#include "tl/image/pixelbuffer.h"

#include <cstdint>

namespace tl {

namespace {

// The rectangle must lie inside 0, 0, width, height (edges included).
bool rect_inside(const surface_t& s, const rect_t& r) {
  return rect_contains(rect_make(0.0f, 0.0f, float(s.width), float(s.height)), r);
}

// Left and top are each truncated to a whole pixel before scaling, so the offset lands on a pixel
// boundary. In a 100-wide RGBA_8888 image, left 2.7 and top 3.0 give 3 * 400 + 2 * 4 = 1208.
uint64_t offset_of(const surface_t& s, const rect_t& r) {
  uint64_t bpp = pixelformat_bpp(s.format);
  return uint64_t(r.top) * (uint64_t(s.width) * bpp) + uint64_t(r.left) * bpp;
}

}  // namespace

// Returns 0 both for an empty image and for a byte count beyond 64 bits, so a caller that must
// tell them apart has to look at the factors itself.
uint64_t pixelbuffer_size(uint32_t width, uint32_t height, pixelformat_t format) {
  uint64_t pixels = uint64_t(width) * uint64_t(height);  // cannot overflow
  uint64_t bpp = pixelformat_bpp(format);
  if (bpp != 0 && pixels > UINT64_MAX / bpp) return 0;
  return pixels * bpp;
}

void pixelbuffer_init(pixelbuffer_t& pb) {
  buffer_init(pb.bytes);
  buffer_settag(pb.bytes, PIXELBUFFER_TAG);
  surface_init(pb.surface);
}

void pixelbuffer_term(pixelbuffer_t& pb) {
  buffer_term(pb.bytes);
  surface_clear(pb.surface);
}

void pixelbuffer_clear(pixelbuffer_t& pb) {
  buffer_clear(pb.bytes);
  surface_clear(pb.surface);
}

bool pixelbuffer_is_valid(const pixelbuffer_t& pb) {
  return buffer_not_empty(pb.bytes) && surface_is_valid(pb.surface);
}

void pixelbuffer_set(pixelbuffer_t& dst, const pixelbuffer_t& src) {
  if (&dst == &src) return;
  buffer_set(dst.bytes, src.bytes);
  dst.surface = src.surface;
}

bool pixelbuffer_alloc(pixelbuffer_t& pb, uint32_t width, uint32_t height, pixelformat_t format,
                       orientation_t orientation) {
  uint64_t size = pixelbuffer_size(width, height, format);
  // A size of 0 with no factor of 0 can only come from overflow; an image with a side of 0 passes
  // and is allocated with no bytes.
  bool overflow = size == 0 && width != 0 && height != 0 && pixelformat_bpp(format) != 0;
  if (overflow) return false;
  if (size > SIZE_MAX) return false;
  // Reserving comes before the surface is set, so a failed allocation leaves the old surface
  // description in place.
  if (!buffer_reserve(pb.bytes, size_t(size))) return false;
  surface_set(pb.surface, width, height, format, orientation);
  return true;
}

const uint8_t* pixelbuffer_ptr(const pixelbuffer_t& pb, const rect_t* rect) {
  // After alloc the count may be 0 while the storage exists: read the block itself.
  const uint8_t* base = pb.bytes.ptr ? pb.bytes.ptr : pb.bytes.mem;
  if (!base) return nullptr;
  if (!rect) return base;
  if (!rect_inside(pb.surface, *rect)) return nullptr;
  return base + offset_of(pb.surface, *rect);
}

uint64_t pixelbuffer_stride(const pixelbuffer_t& pb) {
  return uint64_t(pb.surface.width) * pixelformat_bpp(pb.surface.format);
}

// Both outputs are cleared first, so a refused lock leaves stride 0 and a null pointer. The lock
// covers the whole image even when a rectangle is given; the rectangle only moves the returned
// pointer, and the stride stays that of a full row.
bool pixelbuffer_lock(pixelbuffer_t& pb, const rect_t* rect, uint64_t& stride, uint8_t*& ptr) {
  stride = 0;
  ptr = nullptr;
  if (rect && !rect_inside(pb.surface, *rect)) return false;
  uint64_t size = pixelbuffer_size(pb.surface.width, pb.surface.height, pb.surface.format);
  // Unlike alloc, which accepts an empty image, a lock needs at least one byte.
  if (size == 0 || size > SIZE_MAX) return false;
  uint8_t* p = nullptr;
  if (!buffer_lock(pb.bytes, size_t(size), p)) return false;
  stride = pixelbuffer_stride(pb);
  ptr = rect ? p + offset_of(pb.surface, *rect) : p;
  return true;
}

void pixelbuffer_unlock(pixelbuffer_t& pb) {
  // The size is worked out again from the surface, so width, height and format must not change
  // between lock and unlock.
  uint64_t size = pixelbuffer_size(pb.surface.width, pb.surface.height, pb.surface.format);
  buffer_unlock(pb.bytes, size_t(size));
}

}  // namespace tl
