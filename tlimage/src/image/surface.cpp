// Image surfaces.
#include "tl/image/surface.h"

namespace tl {

// Surfaces are plain descriptions of size, format and orientation; a new or cleared one has zero
// size and so fails surface_is_valid.
void surface_init(surface_t& s) { surface_clear(s); }

void surface_clear(surface_t& s) { s = surface_t{0, 0, PIXELFORMAT_Unknown, ORIENTATION_Unknown}; }

// Orientation is not checked, so a surface with ORIENTATION_Unknown can be valid.
bool surface_is_valid(const surface_t& s) { return s.width != 0 && s.height != 0 && pixelformat_is_valid(s.format); }

void surface_set(surface_t& s, uint32_t width, uint32_t height, pixelformat_t format, orientation_t orientation) {
  s = surface_t{width, height, format, orientation};
}

void surface_set(surface_t& s, const surface_t& other) { s = other; }

bool surface_eq(const surface_t& a, const surface_t& b) {
  return a.width == b.width && a.height == b.height && a.format == b.format && a.orientation == b.orientation;
}

}  // namespace tl
