#include <gtest/gtest.h>

#include <cfloat>

#include "tl/image/geometry.h"
#include "tl/image/orientation.h"
#include "tl/image/rgba.h"
#include "tltest.h"

using namespace tl;

TEST(Rect, AlignmentPlacesByAnchor) {
  struct {
    uint32_t align;
    rect_t expect;
  } cases[] = {
      {RECTALIGN_Center, {90, 45, 110, 55}},
      {RECTALIGN_None, {90, 45, 110, 55}},
      {RECTALIGN_Right | RECTALIGN_Bottom, {80, 40, 100, 50}},
      {RECTALIGN_Top | RECTALIGN_Left, {100, 50, 120, 60}},
      {RECTALIGN_Left | RECTALIGN_Right, {100, 45, 120, 55}},
      {RECTALIGN_Top | RECTALIGN_Bottom, {90, 50, 110, 60}},
  };
  for (const auto& c : cases) {
    rect_t r;
    rect_set(r, 100, 50, 20, 10, c.align);
    EXPECT_TRUE(rect_eq(r, c.expect)) << c.align << ": " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  }
}

TEST(Rect, ValidityContainmentAndTolerance) {
  rect_t r;
  rect_init(r);
  EXPECT_TRUE(rect_eq(r, rect_make(0, 0, 0, 0)));
  rect_set(r, 5, 5, 5, 9);
  EXPECT_TRUE(rect_is_valid(r));
  EXPECT_TRUE(rect_is_empty(r));
  EXPECT_FALSE(rect_not_empty(r));
  rect_set(r, 10, 10, 5, 20);
  EXPECT_FALSE(rect_is_valid(r));

  rect_set(r, 40.0f, 30.0f);
  EXPECT_TRUE(rect_eq(r, rect_make(0, 0, 40, 30)));
  EXPECT_FLOAT_EQ(rect_width(r), 40.0f);
  EXPECT_FLOAT_EQ(rect_height(r), 30.0f);
  EXPECT_TRUE(rect_contains(r, r));
  EXPECT_TRUE(rect_contains(r, rect_bottomright(r)));
  EXPECT_TRUE(rect_contains(r, rect_topleft(r)));
  EXPECT_FALSE(rect_contains(r, point_make(40.01f, 3)));
  EXPECT_FALSE(rect_contains(r, rect_make(-0.01f, 0, 10, 10)));
  EXPECT_TRUE(rect_contains(r, rect_make(1, 1, 39, 29)));

  rect_t near = rect_make(0, 0, 40.0f + 40.0f * FLT_EPSILON, 30);
  EXPECT_TRUE(rect_eq(r, near));
  EXPECT_TRUE(rect_ne(r, rect_make(0, 0, 40.01f, 30)));
  EXPECT_TRUE(rect_ne(r, rect_make(0, 0.01f, 40, 30)));

  point_t p;
  point_init(p);
  EXPECT_TRUE(point_eq(p, point_make(0, 0)));
  point_set(p, 2, 3);
  EXPECT_TRUE(point_ne(p, point_make(2, 3.01f)));
  rgba_t c;
  rgba_init(c);
  EXPECT_TRUE(rgba_eq(c, rgba_make(0, 0, 0, 0)));
  rgba_set(c, 2.0f, -1.0f, 0.5f, 1.0f);  // never clamped
  EXPECT_FLOAT_EQ(rgba_red(c), 2.0f);
  EXPECT_FLOAT_EQ(rgba_green(c), -1.0f);
}

namespace {
constexpr orientation_t N = ORIENTATION_None, L = ORIENTATION_Rotate270, H = ORIENTATION_Rotate180,
                        R = ORIENTATION_Rotate90, FY = ORIENTATION_FlipY, IT = ORIENTATION_InverseTranspose,
                        FX = ORIENTATION_FlipX, T = ORIENTATION_Transpose;
// Row a, column b: a followed by b.
const orientation_t k_combine[8][8] = {
    {N, L, H, R, FY, IT, FX, T}, {L, H, R, N, T, FY, IT, FX}, {H, R, N, L, FX, T, FY, IT}, {R, N, L, H, IT, FX, T, FY},
    {FY, IT, FX, T, N, L, H, R}, {IT, FX, T, FY, R, N, L, H}, {FX, T, FY, IT, H, R, N, L}, {T, FY, IT, FX, L, H, R, N},
};
}  // namespace

TEST(Orientation, CombinationTable) {
  for (int a = 0; a < 8; ++a)
    for (int b = 0; b < 8; ++b)
      EXPECT_EQ(orientation_combine(orientation_t(a), orientation_t(b)), k_combine[a][b]) << a << " then " << b;
}

TEST(Orientation, UnknownActsAsNoneAndHelpersFollowTable) {
  EXPECT_EQ(orientation_combine(ORIENTATION_Unknown, ORIENTATION_Unknown), N);
  EXPECT_EQ(orientation_combine(R, ORIENTATION_Unknown), R);
  EXPECT_EQ(orientation_combine(ORIENTATION_Unknown, FX), FX);
  EXPECT_EQ(orientation_combine(R, R), H);
  EXPECT_EQ(orientation_combine(R, FY), IT);
  EXPECT_EQ(orientation_combine(FY, R), T);
  for (int o = 0; o <= 8; ++o) {
    orientation_t v = orientation_t(o);
    int row = o == 8 ? 0 : o;
    EXPECT_EQ(orientation_rotate_left(v), k_combine[row][L]) << o;
    EXPECT_EQ(orientation_rotate_right(v), k_combine[row][R]) << o;
    EXPECT_EQ(orientation_flip_x(v), k_combine[row][FX]) << o;
  }
  EXPECT_EQ(orientation_rotate_right(L), N);
  EXPECT_EQ(orientation_flip_x(H), FY);

  const bool swaps[8] = {false, true, false, true, false, true, false, true};
  for (int o = 0; o < 8; ++o) EXPECT_EQ(orientation_swaps_xy(orientation_t(o)), swaps[o]) << o;
  tltest::expect_asserts guard;
  EXPECT_FALSE(orientation_swaps_xy(ORIENTATION_Unknown));
  EXPECT_FALSE(orientation_swaps_xy(orientation_t(9)));
  EXPECT_EQ(guard.count(), 2u);
}
