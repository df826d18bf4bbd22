// The RAW codec on a small DNG the test writes (a CFA raw image with a JPEG
// or bitmap preview), and on bytes that are no RAW file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/jpeg/jpegcodec.h"
#include "image/raw/rawcodec.h"
#include "tl/core/buffer.h"
#include "tl/image/exif.h"
#include "tltest.h"

namespace {

using namespace tl;
using bytes_t = std::vector<uint8_t>;

std::string str(const string_t& s) { return std::string(string_cstr(s), string_length(s)); }

// A little-endian TIFF directory entry; values longer than 4 bytes go after the directory.
struct tiff_entry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  bytes_t data;
};
void le16(bytes_t& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void le32(bytes_t& b, uint32_t v) {
  le16(b, v & 0xFFFF);
  le16(b, v >> 16);
}
tiff_entry shorts(uint16_t tag, std::vector<uint16_t> v) {
  tiff_entry e{tag, 3, uint32_t(v.size()), {}};
  for (uint16_t x : v) le16(e.data, x);
  return e;
}
tiff_entry longs(uint16_t tag, std::vector<uint32_t> v) {
  tiff_entry e{tag, 4, uint32_t(v.size()), {}};
  for (uint32_t x : v) le32(e.data, x);
  return e;
}
tiff_entry bytes_entry(uint16_t tag, bytes_t v) { return tiff_entry{tag, 1, uint32_t(v.size()), v}; }
tiff_entry ascii(uint16_t tag, const char* text) {
  return tiff_entry{tag, 2, uint32_t(std::strlen(text) + 1), bytes_t(text, text + std::strlen(text) + 1)};
}
tiff_entry rational(uint16_t tag, uint32_t n, uint32_t d) {
  tiff_entry e{tag, 5, 1, {}};
  le32(e.data, n);
  le32(e.data, d);
  return e;
}
uint32_t append_ifd(bytes_t& file, const std::vector<tiff_entry>& entries) {
  const uint32_t at = uint32_t(file.size());
  uint32_t extra = at + 2 + uint32_t(entries.size()) * 12 + 4;
  bytes_t tail;
  le16(file, uint32_t(entries.size()));
  for (const tiff_entry& e : entries) {
    le16(file, e.tag);
    le16(file, e.type);
    le32(file, e.count);
    if (e.data.size() <= 4) {
      bytes_t d = e.data;
      d.resize(4, 0);
      file.insert(file.end(), d.begin(), d.end());
    } else {
      le32(file, extra + uint32_t(tail.size()));
      tail.insert(tail.end(), e.data.begin(), e.data.end());
      if (tail.size() & 1) tail.push_back(0);
    }
  }
  le32(file, 0);
  file.insert(file.end(), tail.begin(), tail.end());
  return at;
}

bytes_t make_jpeg(uint32_t width, uint32_t height) {
  pixelbuffer_t pixels;
  pixelbuffer_init(pixels);
  EXPECT_TRUE(pixelbuffer_alloc(pixels, width, height, PIXELFORMAT_RGB_888, ORIENTATION_None));
  uint64_t stride = 0;
  uint8_t* p = nullptr;
  EXPECT_TRUE(pixelbuffer_lock(pixels, nullptr, stride, p));
  for (uint64_t i = 0; i < stride * height; ++i) p[i] = uint8_t(i * 3);
  pixelbuffer_unlock(pixels);
  jpegcodec_t codec;
  jpegcodec_init(codec);
  buffer_t out;
  buffer_init(out);
  EXPECT_TRUE(jpegcodec_encode(codec, IMAGEFORMAT_JPEG, pixels, out));
  bytes_t jpeg(buffer_ptr(out), buffer_ptr(out) + buffer_num_bytes(out));
  buffer_term(out);
  jpegcodec_term(codec);
  pixelbuffer_term(pixels);
  return jpeg;
}

// A 64 x 48 16-bit CFA DNG with a 32 x 24 preview in IFD 0 (a JPEG, or
// uncompressed RGB), shot at f/5.6, 1/250 s, ISO 200, 50 mm on 2024-01-02 03:04:05.
bytes_t make_dng(uint16_t exif_orientation, bool jpeg_preview = true) {
  const uint32_t width = 64, height = 48;
  bytes_t preview = jpeg_preview ? make_jpeg(32, 24) : bytes_t(32 * 24 * 3, 0x80);
  bytes_t file = {'I', 'I', 42, 0, 0, 0, 0, 0};
  const uint32_t preview_at = uint32_t(file.size());
  file.insert(file.end(), preview.begin(), preview.end());
  if (file.size() & 1) file.push_back(0);
  const uint32_t raw_at = uint32_t(file.size());
  for (uint32_t i = 0; i < width * height; ++i) le16(file, (i * 37) & 0xFFF);
  const uint32_t raw_ifd =
      append_ifd(file, {longs(254, {0}), longs(256, {width}), longs(257, {height}), shorts(258, {16}), shorts(259, {1}),
                        shorts(262, {32803}), longs(273, {raw_at}), shorts(277, {1}), longs(278, {height}),
                        longs(279, {width * height * 2}), shorts(33421, {2, 2}), bytes_entry(33422, {0, 1, 1, 2})});
  const uint32_t exif_ifd = append_ifd(
      file, {rational(33434, 1, 250), rational(33437, 56, 10), shorts(34855, {200}), rational(37386, 50, 1)});
  const uint32_t ifd0 = append_ifd(
      file, {longs(254, {1}), longs(256, {32}), longs(257, {24}), shorts(258, {8, 8, 8}),
             shorts(259, {uint16_t(jpeg_preview ? 7 : 1)}), shorts(262, {uint16_t(jpeg_preview ? 6 : 2)}),
             ascii(271, "Maker"), ascii(272, "Model X"), longs(273, {preview_at}), shorts(274, {exif_orientation}),
             shorts(277, {3}), longs(278, {24}), longs(279, {uint32_t(preview.size())}),
             ascii(306, "2024:01:02 03:04:05"), longs(330, {raw_ifd}), longs(34665, {exif_ifd}),
             bytes_entry(50706, {1, 4, 0, 0}), ascii(50708, "Maker Model X")});
  std::memcpy(&file[4], &ifd0, 4);
  return file;
}

struct RawCodec : ::testing::Test {
  rawcodec_t codec;
  exif_t exif;
  void SetUp() override {
    rawcodec_init(codec);
    exif_init(exif);
  }
  void TearDown() override {
    exif_term(exif);
    rawcodec_term(codec);
  }
  bool query(const bytes_t& file, surface_t& surface) {
    buffer_t b;
    buffer_init(b);
    buffer_setref(b, file.data(), file.size());
    imageformat_t format = IMAGEFORMAT_Unknown;
    const bool ok = rawcodec_query(codec, b, format, surface, exif);
    buffer_term(b);
    return ok;
  }
  bool decode(const bytes_t& file, pixelbuffer_t& pixels) {
    buffer_t b;
    buffer_init(b);
    buffer_setref(b, file.data(), file.size());
    imageformat_t format = IMAGEFORMAT_Unknown;
    const bool ok = rawcodec_decode(codec, b, format, pixels);
    buffer_term(b);
    return ok;
  }
};

TEST_F(RawCodec, QueriesTheRawAndDecodesItsPreview) {
  const bytes_t dng = make_dng(6);
  surface_t surface;
  surface_init(surface);
  ASSERT_TRUE(query(dng, surface));
  // The query reports the RAW image's size...
  EXPECT_EQ(surface.width, 64u);
  EXPECT_EQ(surface.height, 48u);
  EXPECT_EQ(surface.format, PIXELFORMAT_RGBA_8888);
  EXPECT_EQ(surface.orientation, ORIENTATION_Rotate90);
  EXPECT_TRUE(exif_is_valid(exif));
  EXPECT_EQ(exif_image_width(exif), 64u);
  EXPECT_EQ(exif_image_height(exif), 48u);
  EXPECT_EQ(exif_image_orientation(exif), ORIENTATION_Rotate90);
  EXPECT_EQ(str(exif_aperture(exif)), "5.6");
  EXPECT_EQ(str(exif_shutter_speed(exif)), "1/250");
  EXPECT_EQ(str(exif_iso(exif)), "200");
  EXPECT_EQ(str(exif_focal_length(exif)), "50.0");
  EXPECT_EQ(str(exif_date_captured(exif)), "20240102 03:04:05.000");  // the test main runs in UTC

  // ...the decode the preview's.
  pixelbuffer_t pixels;
  pixelbuffer_init(pixels);
  ASSERT_TRUE(decode(dng, pixels));
  EXPECT_TRUE(pixelbuffer_is_valid(pixels));
  EXPECT_EQ(pixels.surface.width, 32u);
  EXPECT_EQ(pixels.surface.height, 24u);
  EXPECT_EQ(pixels.surface.format, PIXELFORMAT_RGBA_8888);
  EXPECT_EQ(pixels.surface.orientation, ORIENTATION_Rotate90);

  // A bitmap preview is not used.
  EXPECT_TRUE(query(make_dng(6, false), surface));
  EXPECT_FALSE(decode(make_dng(6, false), pixels));
  pixelbuffer_term(pixels);
}

TEST_F(RawCodec, RotationFromTheFile) {
  // EXIF orientation as LibRaw reads it: only its flips 3, 5 and 6 turn.
  const struct {
    uint16_t exif;
    orientation_t orientation;
  } cases[] = {{1, ORIENTATION_None},      {2, ORIENTATION_None},     {3, ORIENTATION_Rotate180},
               {4, ORIENTATION_None},      {5, ORIENTATION_None},     {6, ORIENTATION_Rotate90},
               {7, ORIENTATION_None},      {8, ORIENTATION_Rotate270}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exif);
    surface_t surface;
    surface_init(surface);
    ASSERT_TRUE(query(make_dng(c.exif), surface));
    EXPECT_EQ(surface.orientation, c.orientation);
    pixelbuffer_t pixels;
    pixelbuffer_init(pixels);
    ASSERT_TRUE(decode(make_dng(c.exif), pixels));
    EXPECT_EQ(pixels.surface.orientation, c.orientation);
    pixelbuffer_term(pixels);
  }
}

// Outside bytes: a cut or damaged RAW file is refused or read, never a crash.
TEST_F(RawCodec, TruncatedAndCorruptedFilesAreSafe) {
  const bytes_t dng = make_dng(6);
  pixelbuffer_t pixels;
  pixelbuffer_init(pixels);
  surface_t surface;
  surface_init(surface);
  for (size_t n = 0; n < dng.size(); n += 97) {
    const bytes_t cut(dng.begin(), dng.begin() + long(n));
    query(cut, surface);
    decode(cut, pixels);
  }
  uint32_t seed = 4242;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int round = 0; round < 300; ++round) {
    bytes_t bad = dng;
    for (int i = 0; i < 4; ++i) bad[next() % bad.size()] = uint8_t(next());
    query(bad, surface);
    decode(bad, pixels);
  }
  pixelbuffer_term(pixels);
}

TEST_F(RawCodec, RefusesBytesThatAreNoRaw) {
  ASSERT_NE(codec.libraw, nullptr);
  bytes_t tiff_junk = {'I', 'I', 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00};
  tiff_junk.resize(4096, 0xA5);
  bytes_t motorola_junk = {'M', 'M', 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08, 0x00, 0x40};
  motorola_junk.resize(2048, 0xFF);
  bytes_t noise(65536);
  uint32_t seed = 99;
  for (uint8_t& b : noise) {
    seed = seed * 1664525u + 1013904223u;
    b = uint8_t(seed >> 24);
  }
  const bytes_t files[] = {{}, {0xFF, 0xD8, 0xFF, 0xD9}, tiff_junk, motorola_junk, noise, bytes_t(100000, 0)};
  for (const bytes_t& file : files) {
    SCOPED_TRACE(file.size());
    surface_t surface;
    surface_init(surface);
    EXPECT_FALSE(query(file, surface));
    pixelbuffer_t pixels;
    pixelbuffer_init(pixels);
    EXPECT_FALSE(decode(file, pixels));
    pixelbuffer_term(pixels);
  }
}

TEST_F(RawCodec, WithoutLibRawEverythingFails) {
  void* handle = codec.libraw;
  codec.libraw = nullptr;
  surface_t surface;
  surface_init(surface);
  EXPECT_FALSE(query(bytes_t(64, 1), surface));
  pixelbuffer_t pixels;
  pixelbuffer_init(pixels);
  EXPECT_FALSE(decode(bytes_t(64, 1), pixels));
  pixelbuffer_term(pixels);
  codec.libraw = handle;
}

}  // namespace
