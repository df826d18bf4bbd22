/*
 * Checks the image value types, from enum lookups through pixel storage to colour packing. A
 * surface holds size, format and orientation, and a pixelbuffer adds bytes to one. Those bytes are
 * written between pixelbuffer_lock and pixelbuffer_unlock, and the byte count that makes the
 * buffer valid appears after the unlock. A copied buffer shares storage with its source until one
 * of them is written. Each test builds its own objects, so none relies on another having run.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "imagetest.h"
#include "tl/image/enums.h"
#include "tl/image/pixelbuffer.h"
#include "tl/image/rgba.h"
#include "tltest.h"

using namespace tl;

namespace {
using imagetest::pixelbuffer_scope;
using tltest::str;
}  // namespace

TEST(ImageEnums, PlainTablesAndFlagRules) {
  EXPECT_EQ(str(orientation_to_str(ORIENTATION_InverseTranspose)), "InverseTranspose");
  // Lower-case "transpose" and upper-case "LANCZOS" below both match, so these lookups ignore
  // case. A name that is not in the table gives the Unknown value instead of an error.
  EXPECT_EQ(orientation_from_str("transpose"), ORIENTATION_Transpose);
  EXPECT_EQ(orientation_from_str("sideways"), ORIENTATION_Unknown);
  EXPECT_EQ(str(imageformat_to_str(imageformat_t(9))), "Unknown");
  EXPECT_EQ(imageformat_from_str("tiff"), IMAGEFORMAT_TIFF);
  EXPECT_EQ(pixelformat_from_str("l_8"), PIXELFORMAT_L_8);
  EXPECT_FALSE(pixelformat_is_valid(PIXELFORMAT_Unknown));
  EXPECT_TRUE(pixelformat_is_valid(PIXELFORMAT_L_8));
  EXPECT_EQ(filtermode_from_str("LANCZOS"), FILTERMODE_Lanczos);
  EXPECT_EQ(str(exiftag_to_str(EXIFTAG_FocalLength)), "FocalLength");

  // Alignments are flags, but the name table covers single values: Top and Left combined print as
  // "None", and "Top|Left" is not parsed as a combination.
  EXPECT_EQ(str(rectalign_to_str(rectalign_t(RECTALIGN_Top | RECTALIGN_Left))), "None");
  EXPECT_EQ(str(rectalign_to_str(RECTALIGN_Bottom)), "Bottom");
  // The value 6 has two bits set, so it is no single alignment and is rejected, while
  // RECTALIGN_None counts as valid.
  EXPECT_FALSE(rectalign_is_valid(rectalign_t(6)));
  EXPECT_TRUE(rectalign_is_valid(RECTALIGN_None));
  EXPECT_TRUE(rectalign_is_valid(RECTALIGN_Right));
  EXPECT_EQ(rectalign_from_str("none"), RECTALIGN_None);
  EXPECT_EQ(rectalign_from_str("bottom"), RECTALIGN_Bottom);
  EXPECT_EQ(rectalign_from_str("Top|Left"), RECTALIGN_None);

  // Bytes per pixel, indexed by the numeric value of the format, so the order here must follow the
  // enum. Values outside the enum, below zero or above the end, give 0.
  const uint32_t bpp[] = {3, 4, 4, 1, 0};
  for (int f = 0; f <= 4; ++f) EXPECT_EQ(pixelformat_bpp(pixelformat_t(f)), bpp[f]) << f;
  EXPECT_EQ(pixelformat_bpp(pixelformat_t(-1)), 0u);
  EXPECT_EQ(pixelformat_bpp(pixelformat_t(77)), 0u);
}

TEST(Surface, ClearValidAndEquality) {
  surface_t s, t;
  surface_init(s);
  EXPECT_EQ(s.width, 0u);
  EXPECT_EQ(s.format, PIXELFORMAT_Unknown);
  EXPECT_EQ(s.orientation, ORIENTATION_Unknown);
  EXPECT_FALSE(surface_is_valid(s));
  surface_set(s, 4, 3, PIXELFORMAT_L_8, ORIENTATION_Unknown);
  EXPECT_TRUE(surface_is_valid(s));  // orientation is not checked
  surface_set(t, s);
  EXPECT_TRUE(surface_eq(s, t));
  t.orientation = ORIENTATION_Rotate90;
  EXPECT_TRUE(surface_ne(s, t));
  // Zero width alone makes a surface invalid, and so does an unknown format with a good size, as
  // the next case shows.
  surface_set(s, 0, 3, PIXELFORMAT_L_8, ORIENTATION_None);
  EXPECT_FALSE(surface_is_valid(s));
  surface_set(s, 4, 3, PIXELFORMAT_Unknown, ORIENTATION_None);
  EXPECT_FALSE(surface_is_valid(s));
  surface_clear(s);
  surface_t empty;
  surface_init(empty);
  EXPECT_TRUE(surface_eq(s, empty));
}

TEST(PixelBuffer, AllocCountsNothingUntilUnlocked) {
  pixelbuffer_scope p;
  EXPECT_FALSE(pixelbuffer_is_valid(p));
  EXPECT_EQ(pixelbuffer_ptr(p), nullptr);
  ASSERT_TRUE(pixelbuffer_alloc(p, 640, 480, PIXELFORMAT_RGBA_8888, ORIENTATION_Unknown));
  EXPECT_EQ(pixelbuffer_surface(p).width, 640u);
  EXPECT_EQ(pixelbuffer_surface(p).height, 480u);
  // The surface is set as soon as the allocation succeeds, but the byte count stays 0, so a buffer
  // that nobody has filled does not pass as valid.
  EXPECT_EQ(pixelbuffer_num_bytes(p), 0u);
  EXPECT_FALSE(pixelbuffer_is_valid(p));
  const uint8_t* storage = pixelbuffer_ptr(p);
  ASSERT_NE(storage, nullptr);
  // The first and last of the 640 × 480 × 4 bytes are read to show that the storage spans the full
  // image and starts out zeroed.
  EXPECT_EQ(storage[0], 0);
  EXPECT_EQ(storage[640 * 480 * 4 - 1], 0);
  EXPECT_EQ(p->bytes.tag, PIXELBUFFER_TAG);

  uint64_t stride = 0;
  uint8_t* w = nullptr;
  ASSERT_TRUE(pixelbuffer_lock(p, nullptr, stride, w));
  // One row is 640 pixels × 4 bytes = 2560 bytes with no padding.
  EXPECT_EQ(stride, 2560u);
  w[0] = 7;
  pixelbuffer_unlock(p);
  // The unlock publishes the full size, 2560 × 480 = 1228800, although a single byte was written.
  EXPECT_EQ(pixelbuffer_num_bytes(p), 1228800u);
  EXPECT_TRUE(pixelbuffer_is_valid(p));
  EXPECT_EQ(pixelbuffer_ptr(p)[0], 7);
}

TEST(PixelBuffer, AllocKeepsSurfaceWhenSizeOverflows) {
  pixelbuffer_scope p;
  ASSERT_TRUE(pixelbuffer_alloc(p, 2, 2, PIXELFORMAT_L_8, ORIENTATION_None));
  // The pixel count just fits in 64 bits, but four bytes for each pixel do not. The call must fail
  // before it touches the surface, so the 2 × 2 L_8 description survives.
  EXPECT_FALSE(pixelbuffer_alloc(p, UINT32_MAX, UINT32_MAX, PIXELFORMAT_RGBA_8888, ORIENTATION_None));
  EXPECT_EQ(pixelbuffer_surface(p).width, 2u);
  EXPECT_EQ(pixelbuffer_surface(p).format, PIXELFORMAT_L_8);
  // A size of 0 stands for overflow. With one byte per pixel the same dimensions give a product
  // below 2^64, which is returned exactly.
  EXPECT_EQ(pixelbuffer_size(UINT32_MAX, UINT32_MAX, PIXELFORMAT_RGBA_8888), 0u);
  EXPECT_EQ(pixelbuffer_size(UINT32_MAX, UINT32_MAX, PIXELFORMAT_L_8), uint64_t(UINT32_MAX) * UINT32_MAX);
}

TEST(PixelBuffer, RectanglesAddressInsideOnly) {
  pixelbuffer_scope p;
  ASSERT_TRUE(pixelbuffer_alloc(p, 100, 10, PIXELFORMAT_RGB_888, ORIENTATION_None));
  const uint8_t* base = pixelbuffer_ptr(p);
  // Rectangles are given as left, top, right, bottom. The corner truncates to column 10, row 2,
  // which lies 2 × 300 + 10 × 3 = 630 bytes in.
  rect_t r = rect_make(10.7f, 2.2f, 20.0f, 5.0f);
  EXPECT_EQ(pixelbuffer_ptr(p, &r), base + 630);

  uint64_t stride = 0;
  uint8_t* w = nullptr;
  ASSERT_TRUE(pixelbuffer_lock(p, &r, stride, w));
  // The stride is that of the whole image, 100 × 3, not of the rectangle, because a writer must
  // step over the pixels beside the region.
  EXPECT_EQ(stride, 300u);
  // Compared with a freshly read pointer, not with base, so the check does not depend on the
  // storage staying in place across the lock.
  EXPECT_EQ(w, pixelbuffer_ptr(p) + 630);
  pixelbuffer_unlock(p);
  // Locking a region still commits the whole image on unlock: 100 × 10 × 3 bytes.
  EXPECT_EQ(pixelbuffer_num_bytes(p), 3000u);

  // Bounds are tested on the float edges before truncation: 10.5 would truncate to 10 and -0.5 to
  // 0, yet both rectangles are refused.
  const rect_t outside[] = {
      rect_make(0, 0, 101, 10),     // one pixel beyond the right edge
      rect_make(0, 0, 100, 10.5f),  // beyond the bottom
      rect_make(-1, 0, 10, 10),     // left of the image
      rect_make(0, -0.5f, 10, 10),  // above it
  };
  for (const rect_t& o : outside) {
    EXPECT_EQ(pixelbuffer_ptr(p, &o), nullptr);
    EXPECT_FALSE(pixelbuffer_lock(p, &o, stride, w));
    // w still held an address from the earlier lock, so this shows that a refused lock resets the
    // pointer. It needs no unlock.
    EXPECT_EQ(w, nullptr);
  }
  // Right and bottom are exclusive edges, so they may equal the image size.
  rect_t whole = rect_make(0, 0, 100, 10);
  EXPECT_EQ(pixelbuffer_ptr(p, &whole), pixelbuffer_ptr(p));
}

TEST(PixelBuffer, CopiesShareUntilOneWrites) {
  pixelbuffer_scope a, b;
  ASSERT_TRUE(pixelbuffer_alloc(a, 4, 4, PIXELFORMAT_L_8, ORIENTATION_Rotate90));
  uint64_t stride = 0;
  uint8_t* w = nullptr;
  ASSERT_TRUE(pixelbuffer_lock(a, nullptr, stride, w));
  std::memset(w, 9, 16);
  pixelbuffer_unlock(a);

  pixelbuffer_set(b, a);
  EXPECT_TRUE(surface_eq(pixelbuffer_surface(b), pixelbuffer_surface(a)));
  EXPECT_EQ(pixelbuffer_ptr(b), pixelbuffer_ptr(a));
  ASSERT_TRUE(pixelbuffer_lock(b, nullptr, stride, w));
  w[0] = 1;
  pixelbuffer_unlock(b);
  // Writing through b has given it storage of its own. Byte 15 below is still 9, so the old
  // contents were carried over before the write, not replaced by blank bytes.
  EXPECT_NE(pixelbuffer_ptr(b), pixelbuffer_ptr(a));
  EXPECT_EQ(pixelbuffer_ptr(a)[0], 9);
  EXPECT_EQ(pixelbuffer_ptr(b)[0], 1);
  EXPECT_EQ(pixelbuffer_ptr(b)[15], 9);

  pixelbuffer_clear(b);
  EXPECT_FALSE(pixelbuffer_is_valid(b));
  EXPECT_EQ(pixelbuffer_surface(b).format, PIXELFORMAT_Unknown);
}

TEST(Rgba, PixelsToColoursAndBack) {
  // Divided by 255 these bytes are 1.0, 0.0, 0.2 and 0.4. ABGR reads them from the other end, so
  // 102 becomes red and 255 alpha. L_8 takes the first byte for all three colours, and formats
  // without alpha get 1.0.
  const uint8_t px[4] = {255, 0, 51, 102};
  struct {
    pixelformat_t format;
    rgba_t expect;
  } reads[] = {
      {PIXELFORMAT_RGB_888, {1.0f, 0.0f, 0.2f, 1.0f}},
      {PIXELFORMAT_RGBA_8888, {1.0f, 0.0f, 0.2f, 0.4f}},
      {PIXELFORMAT_ABGR_8888, {0.4f, 0.2f, 0.0f, 1.0f}},
      {PIXELFORMAT_L_8, {1.0f, 1.0f, 1.0f, 1.0f}},
  };
  for (const auto& r : reads) {
    rgba_t c;
    rgba_init(c);
    rgba_set(c, r.format, px);
    EXPECT_TRUE(rgba_eq(c, r.expect)) << r.format;
  }
  rgba_t keep = rgba_make(0.1f, 0.2f, 0.3f, 0.4f);
  // An unknown format leaves the colour as it was, so callers keep their earlier value.
  rgba_set(keep, PIXELFORMAT_Unknown, px);
  EXPECT_TRUE(rgba_eq(keep, rgba_make(0.1f, 0.2f, 0.3f, 0.4f)));

  // Channels are truncated, not rounded: 0.5 × 255 = 127.5 gives 0x7F. The first channel of the
  // format lands in the lowest byte, so ABGR puts alpha 0x66 there, and RGB leaves the top byte 0.
  // L_8 is (2 × red + 4 × green + blue) >> 3, which makes white 1785 >> 3 = 223 and pure blue 255
  // >> 3 = 31.
  struct {
    rgba_t colour;
    pixelformat_t format;
    uint32_t value;
  } packs[] = {
      {{1, 1, 1, 1}, PIXELFORMAT_RGBA_8888, 0xFFFFFFFFu},
      {{1, 1, 1, 1}, PIXELFORMAT_L_8, 223u},
      {{0.5f, 0.5f, 0.5f, 1}, PIXELFORMAT_RGBA_8888, 0xFF7F7F7Fu},
      {{0.5f, 0.5f, 0.5f, 1}, PIXELFORMAT_RGB_888, 0x007F7F7Fu},
      {{1.0f, 0.2f, 0.0f, 0.4f}, PIXELFORMAT_RGB_888, 0x000033FFu},
      {{1.0f, 0.2f, 0.0f, 0.4f}, PIXELFORMAT_ABGR_8888, 0xFF330066u},
      {{1.0f, 0.2f, 0.0f, 0.4f}, PIXELFORMAT_Unknown, 0u},
      {{0.0f, 0.0f, 1.0f, 1.0f}, PIXELFORMAT_L_8, 31u},
  };
  for (const auto& p : packs) EXPECT_EQ(rgba_get32(p.colour, p.format), p.value) << p.format << " " << p.colour.red;
  // Out-of-range and NaN channels never make the conversion undefined.
  EXPECT_EQ(rgba_get32(rgba_make(1e30f, 0, 0, 0), PIXELFORMAT_RGB_888), 0u);
  // NaN packs to 0, as does the oversized red above, which is not clamped to 255.
  EXPECT_EQ(rgba_get32(rgba_make(__builtin_nanf(""), 0, 0, 0), PIXELFORMAT_RGB_888), 0u);
}
