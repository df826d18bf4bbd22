// Float rectangles and points.
//
// Image regions, display layout and camera focus areas. The y axis points
// down, so a non-empty rectangle has top < bottom. Equality is tolerant
// (float_eq), containment includes shared edges. Nothing here allocates.
#pragma once

#include <cstdint>

#include "tl/image/enums.h"

namespace tl {

struct point_t {
  float x;
  float y;
};

struct rect_t {
  float left;
  float top;
  float right;
  float bottom;
};

void point_init(point_t& p);
void point_clear(point_t& p);
inline void point_term(point_t&) {}
point_t point_make(float x, float y);
void point_set(point_t& p, float x, float y);
void point_set(point_t& p, const point_t& other);
inline float point_x(const point_t& p) { return p.x; }
inline float point_y(const point_t& p) { return p.y; }
bool point_eq(const point_t& a, const point_t& b);
inline bool point_ne(const point_t& a, const point_t& b) { return !point_eq(a, b); }

void rect_init(rect_t& r);
void rect_clear(rect_t& r);
inline void rect_term(rect_t&) {}
rect_t rect_make(float left, float top, float right, float bottom);
void rect_set(rect_t& r, float left, float top, float right, float bottom);
void rect_set(rect_t& r, const rect_t& other);
// 0, 0, width, height.
void rect_set(rect_t& r, float width, float height);
// A width × height rectangle placed at x, y by the alignment flags (rectalign_t bits);
// an axis without a flag is centred on the anchor.
void rect_set(rect_t& r, float x, float y, float width, float height, uint32_t align);

inline float rect_left(const rect_t& r) { return r.left; }
inline float rect_top(const rect_t& r) { return r.top; }
inline float rect_right(const rect_t& r) { return r.right; }
inline float rect_bottom(const rect_t& r) { return r.bottom; }
inline float rect_width(const rect_t& r) { return r.right - r.left; }
inline float rect_height(const rect_t& r) { return r.bottom - r.top; }
inline point_t rect_topleft(const rect_t& r) { return point_t{r.left, r.top}; }
inline point_t rect_bottomright(const rect_t& r) { return point_t{r.right, r.bottom}; }

inline bool rect_is_valid(const rect_t& r) { return r.right >= r.left && r.bottom >= r.top; }
inline bool rect_is_empty(const rect_t& r) { return r.left >= r.right || r.top >= r.bottom; }
inline bool rect_not_empty(const rect_t& r) { return r.right > r.left && r.bottom > r.top; }
bool rect_contains(const rect_t& outer, const rect_t& inner);
bool rect_contains(const rect_t& r, const point_t& p);
bool rect_eq(const rect_t& a, const rect_t& b);
inline bool rect_ne(const rect_t& a, const rect_t& b) { return !rect_eq(a, b); }

}  // namespace tl
