// The RAW codec on a small DNG the test writes (a CFA raw image with a JPEG
// or bitmap preview), and on bytes that are no RAW file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/jpeg/jpegcodec.h"
#include "image/raw/rawcodec.h"
#include "imagetest.h"
#include "tl/core/buffer.h"
#include "tl/image/exif.h"
#include "tltest.h"

namespace {

using namespace tl;
using imagetest::bytes_t;
using imagetest::make_dng;
using tltest::str;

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
    imageformat_t format = IMAGEFORMAT_Unknown;
    return rawcodec_query(codec, tltest::bytes_view(file), format, surface, exif);
  }
  bool decode(const bytes_t& file, pixelbuffer_t& pixels) {
    imageformat_t format = IMAGEFORMAT_Unknown;
    return rawcodec_decode(codec, tltest::bytes_view(file), format, pixels);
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
  imagetest::pixelbuffer_scope pixels;
  ASSERT_TRUE(decode(dng, pixels));
  EXPECT_TRUE(pixelbuffer_is_valid(pixels));
  EXPECT_EQ(pixels->surface.width, 32u);
  EXPECT_EQ(pixels->surface.height, 24u);
  EXPECT_EQ(pixels->surface.format, PIXELFORMAT_RGBA_8888);
  EXPECT_EQ(pixels->surface.orientation, ORIENTATION_Rotate90);

  // A bitmap preview is not used.
  EXPECT_TRUE(query(make_dng(6, false), surface));
  EXPECT_FALSE(decode(make_dng(6, false), pixels));
}

TEST_F(RawCodec, RotationFromTheFile) {
  // EXIF orientation as LibRaw reads it: only its flips 3, 5 and 6 turn.
  const struct {
    uint16_t exif;
    orientation_t orientation;
  } cases[] = {{1, ORIENTATION_None}, {2, ORIENTATION_None},     {3, ORIENTATION_Rotate180},
               {4, ORIENTATION_None}, {5, ORIENTATION_None},     {6, ORIENTATION_Rotate90},
               {7, ORIENTATION_None}, {8, ORIENTATION_Rotate270}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exif);
    surface_t surface;
    surface_init(surface);
    ASSERT_TRUE(query(make_dng(c.exif), surface));
    EXPECT_EQ(surface.orientation, c.orientation);
    imagetest::pixelbuffer_scope pixels;
    ASSERT_TRUE(decode(make_dng(c.exif), pixels));
    EXPECT_EQ(pixels->surface.orientation, c.orientation);
  }
}

// Outside bytes: a cut or damaged RAW file is refused or read, never a crash.
TEST_F(RawCodec, TruncatedAndCorruptedFilesAreSafe) {
  const bytes_t dng = make_dng(6);
  imagetest::pixelbuffer_scope pixels;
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
}

// The position of IFD 0's entry for the tag in a little-endian TIFF file.
size_t ifd0_entry(const bytes_t& file, uint16_t tag) {
  auto le = [&file](size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | file.at(at + size_t(i));
    return v;
  };
  const size_t ifd = le(4, 4);
  for (size_t i = 0, n = le(ifd, 2); i < n; ++i) {
    const size_t at = ifd + 2 + 12 * i;
    if (le(at, 2) == tag) return at;
  }
  ADD_FAILURE() << "no entry " << tag << " in IFD 0";
  return 0;
}

void put_le32(bytes_t& file, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) file.at(at + size_t(i)) = uint8_t(v >> (8 * i));
}

bool logged_error(const tltest::log_capture& log, const std::string& text) {
  for (const std::string& line : log.lines())
    if (line.find(" Error") != std::string::npos && line.find(text) != std::string::npos) return true;
  return false;
}

// A preview that LibRaw would read past its block, or past the file, is
// refused with an Error line; the file still opens for the query.
TEST_F(RawCodec, DamagedPreviewEntriesAreRefused) {
  const struct {
    const char* name;
    void (*damage)(bytes_t&);
  } cases[] = {
      // The count of the preview's Compression entry: LibRaw then takes the
      // JPEG for bitmap layers and reads them into a block too small for them.
      {"compression count", [](bytes_t& f) { f.at(ifd0_entry(f, 259) + 7) = 0xDA; }},
      {"length past the end", [](bytes_t& f) { put_le32(f, ifd0_entry(f, 279) + 8, 0x10000); }},
      {"offset past the end", [](bytes_t& f) { put_le32(f, ifd0_entry(f, 273) + 8, uint32_t(f.size()) - 100); }},
      {"no JPEG start", [](bytes_t& f) { f.at(8) = 0x00; }},
  };
  const bytes_t dng = make_dng(6);
  // The colleague's file: byte 7735 set in the 7954-byte DNG.
  ASSERT_EQ(dng.size(), 7954u);
  ASSERT_EQ(ifd0_entry(dng, 259), 7728u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bytes_t bad = dng;
    c.damage(bad);
    surface_t surface;
    surface_init(surface);
    EXPECT_TRUE(query(bad, surface));
    tltest::log_capture log;
    imagetest::pixelbuffer_scope pixels;
    EXPECT_FALSE(decode(bad, pixels));
    EXPECT_FALSE(pixelbuffer_is_valid(pixels));
    EXPECT_TRUE(logged_error(log, "RAW:"));
  }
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
    imagetest::pixelbuffer_scope pixels;
    EXPECT_FALSE(decode(file, pixels));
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
