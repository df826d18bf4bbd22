// Float rectangles and points.
#include "tl/image/geometry.h"

#include "tl/core/string.h"

namespace tl {

// Builds and compares points and rectangles, where a rectangle is stored as four edges rather than
// a position and a size. The setters neither sort nor check the edges, so a negative width puts
// right before left. Equality goes through float_eq for each coordinate, while containment
// compares the raw values.
void point_init(point_t& p) { p = point_t{0.0f, 0.0f}; }
void point_clear(point_t& p) { p = point_t{0.0f, 0.0f}; }
point_t point_make(float x, float y) { return point_t{x, y}; }
void point_set(point_t& p, float x, float y) { p = point_t{x, y}; }
void point_set(point_t& p, const point_t& other) { p = other; }
bool point_eq(const point_t& a, const point_t& b) { return float_eq(a.x, b.x) && float_eq(a.y, b.y); }

void rect_init(rect_t& r) { r = rect_t{0.0f, 0.0f, 0.0f, 0.0f}; }
void rect_clear(rect_t& r) { r = rect_t{0.0f, 0.0f, 0.0f, 0.0f}; }
rect_t rect_make(float left, float top, float right, float bottom) { return rect_t{left, top, right, bottom}; }
void rect_set(rect_t& r, float left, float top, float right, float bottom) { r = rect_t{left, top, right, bottom}; }
void rect_set(rect_t& r, const rect_t& other) { r = other; }
// Two floats are a size placed at the origin, whereas the four-float overload takes edges.
void rect_set(rect_t& r, float width, float height) { r = rect_t{0.0f, 0.0f, width, height}; }

// Left wins over Right, and Top over Bottom, if both bits are set; with neither, the rectangle is
// centred on that axis. For x = 100 and width = 40, left becomes 100, 60 or 80 for Left, Right or
// centred.
void rect_set(rect_t& r, float x, float y, float width, float height, uint32_t align) {
  float left = (align & RECTALIGN_Left) ? x : (align & RECTALIGN_Right) ? x - width : x - 0.5f * width;
  float top = (align & RECTALIGN_Top) ? y : (align & RECTALIGN_Bottom) ? y - height : y - 0.5f * height;
  r = rect_t{left, top, left + width, top + height};
}

bool rect_contains(const rect_t& outer, const rect_t& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && outer.right >= inner.right &&
         outer.bottom >= inner.bottom;
}

// Edges count as inside, so a point on a border shared by two rectangles is in both.
bool rect_contains(const rect_t& r, const point_t& p) {
  return r.left <= p.x && p.x <= r.right && r.top <= p.y && p.y <= r.bottom;
}

bool rect_eq(const rect_t& a, const rect_t& b) {
  return float_eq(a.left, b.left) && float_eq(a.top, b.top) && float_eq(a.right, b.right) &&
         float_eq(a.bottom, b.bottom);
}

}  // namespace tl
