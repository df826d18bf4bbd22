// The JPEG codec: round trips, refusals, damaged and hostile streams, the
// payload walk and one codec per thread.
//
// [SECTION] Pixels
// [SECTION] Round trips
// [SECTION] Encoding
// [SECTION] Damaged and hostile streams
// [SECTION] Payload walk
// [SECTION] Threads
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "image/jpeg/jpegcodec.h"
#include "imagetest.h"
#include "tl/core/runtime.h"
#include "tl/image/exif.h"
#include "tltest.h"

using namespace tl;

// ---- [SECTION] Pixels ---------------------------------------------------------------------------

namespace {

using imagetest::pixelbuffer_scope;
using tltest::bytes_of;

// A smooth diagonal gradient, the kind of content JPEG keeps well.
void rgb_at(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t rgb[3]) {
  // A side of 1 would divide by zero, so its divisor becomes 1. The encoding test with a 70000 x 1
  // picture depends on this.
  uint32_t wx = w > 1 ? w - 1 : 1, hy = h > 1 ? h - 1 : 1;
  rgb[0] = uint8_t(255 * x / wx);
  rgb[1] = uint8_t(255 * y / hy);
  // Blue falls along the diagonal, from 255 in the top left corner. At 96 x 64 the divisor is 95 +
  // 63 = 158, so pixel (79, 0) gets 255 - 127 = 128.
  rgb[2] = uint8_t(255 - 255 * (x + y) / (wx + hy));
}

// Writes the colours of rgb_at in the byte order of each format, so a test can call rgb_at again
// for the expected values and needs no copy of the source. A format outside the switch leaves its
// pixels unwritten.
void make_gradient(pixelbuffer_t& pb, uint32_t w, uint32_t h, pixelformat_t format) {
  ASSERT_TRUE(pixelbuffer_alloc(pb, w, h, format, ORIENTATION_None));
  uint64_t stride = 0;
  uint8_t* p = nullptr;
  ASSERT_TRUE(pixelbuffer_lock(pb, nullptr, stride, p));
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t c[3];
      rgb_at(x, y, w, h, c);
      uint8_t* q = p + y * stride + x * pixelformat_bpp(format);
      switch (format) {
        case PIXELFORMAT_RGB_888: q[0] = c[0], q[1] = c[1], q[2] = c[2]; break;
        case PIXELFORMAT_RGBA_8888: q[0] = c[0], q[1] = c[1], q[2] = c[2], q[3] = 17; break;
        // Alpha comes first in memory here and red last. The alpha of 17, used for RGBA too, would
        // show up if it passed through to the decoded image, where 255 is expected.
        case PIXELFORMAT_ABGR_8888: q[0] = 17, q[1] = c[2], q[2] = c[1], q[3] = c[0]; break;
        case PIXELFORMAT_L_8: q[0] = c[0]; break;
        default: break;
      }
    }
  pixelbuffer_unlock(pb);
}

// Offset of the first marker m (FF m) in a well-formed stream, walking segments.
size_t find_marker(const std::vector<uint8_t>& j, uint8_t m) {
  // The walk begins behind the two bytes of the start-of-image marker, and the loop needs four
  // readable bytes because it takes a marker and its length together.
  size_t pos = 2;
  while (pos + 4 <= j.size() && j[pos] == 0xFF) {
    if (j[pos + 1] == m) return pos;
    // Compressed data follows the scan header without a length of its own, so the walk cannot step
    // over it. The comparison with m comes first, so the scan marker itself can still be found.
    if (j[pos + 1] == 0xDA) break;
    // The stored length includes its own two bytes but not the marker. FF E0 00 10 therefore moves
    // the position on by 2 + 16 = 18.
    pos += 2 + (size_t(j[pos + 2]) << 8 | j[pos + 3]);
  }
  return std::string::npos;
}

// The codec and the EXIF record are initialised for each test and released in reverse order. One
// codec serves all calls within a test, so a decode that follows a failed one also checks that the
// codec has recovered.
class JpegCodec : public ::testing::Test {
 protected:
  void SetUp() override {
    jpegcodec_init(codec);
    exif_init(exif);
  }
  void TearDown() override {
    exif_term(exif);
    jpegcodec_term(codec);
  }

  std::vector<uint8_t> encode(pixelformat_t format, uint32_t w = 96, uint32_t h = 64) {
    pixelbuffer_scope src;
    make_gradient(src, w, h, format);
    buffer_scope out;
    // This has to be an EXPECT because the function returns a value, which the ASSERT macros do
    // not allow. After a failure the caller gets whatever bytes the buffer holds.
    EXPECT_TRUE(jpegcodec_encode(codec, IMAGEFORMAT_JPEG, src, out));
    return bytes_of(out);
  }

  // True only if the decode succeeds and also reports JPEG as the format, which starts out as
  // Unknown.
  bool decode(const std::vector<uint8_t>& j, pixelbuffer_t& pb) {
    buffer_t b = buffer_make(j.data(), j.size());
    imageformat_t format = IMAGEFORMAT_Unknown;
    return jpegcodec_decode(codec, b, format, pb) && format == IMAGEFORMAT_JPEG;
  }

  jpegcodec_t codec;
  exif_t exif;
};

// A fixture of its own for the parameterised test, so the plain JpegCodec tests do not have to run
// once per pixel format.
class JpegRoundTrip : public JpegCodec, public ::testing::WithParamInterface<pixelformat_t> {};

}  // namespace

// ---- [SECTION] Round trips ----------------------------------------------------------------------

TEST_P(JpegRoundTrip, DecodesToRgbaCloseToSource) {
  const uint32_t w = 96, h = 64;
  pixelformat_t format = GetParam();
  std::vector<uint8_t> j = encode(format, w, h);
  ASSERT_GT(j.size(), 100u);
  EXPECT_EQ(j[0], 0xFF);
  EXPECT_EQ(j[1], 0xD8);
  // The payload must equal the whole output, which shows that the encoder leaves no surplus bytes
  // after the end marker.
  EXPECT_EQ(jpegcodec_compute_payload(codec, buffer_make(j.data(), j.size())), j.size());

  // The frame header carries one component for grey, three otherwise.
  size_t sof = find_marker(j, 0xC0);  // baseline
  ASSERT_NE(sof, std::string::npos);
  // The component count follows the marker (2 bytes), the length (2), the precision (1), the
  // height (2) and the width (2), which puts it at offset 9.
  EXPECT_EQ(j[sof + 9], format == PIXELFORMAT_L_8 ? 1 : 3);

  imageformat_t qformat = IMAGEFORMAT_Unknown;
  surface_t qs;
  surface_init(qs);
  ASSERT_TRUE(jpegcodec_query(codec, buffer_make(j.data(), j.size()), qformat, qs, exif));
  EXPECT_EQ(qformat, IMAGEFORMAT_JPEG);
  EXPECT_FALSE(exif_is_valid(exif));
  // The decoded format is RGBA for every source format, grey included. The orientation is Unknown
  // although the source was allocated with None, because the stream has no EXIF data.
  surface_t expect{w, h, PIXELFORMAT_RGBA_8888, ORIENTATION_Unknown};
  EXPECT_TRUE(surface_eq(qs, expect));

  pixelbuffer_scope out;
  ASSERT_TRUE(decode(j, out));
  EXPECT_TRUE(surface_eq(pixelbuffer_surface(out), expect));
  // Rows without padding are a condition for the pixel loop below, which finds a pixel at (y * w +
  // x) * 4.
  EXPECT_EQ(pixelbuffer_stride(out), w * 4);
  ASSERT_EQ(pixelbuffer_num_bytes(out), uint64_t(w) * h * 4);
  const uint8_t* p = pixelbuffer_ptr(out);
  double total = 0;
  int worst = 0;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* q = p + (y * w + x) * 4;
      // ASSERT stops at the first wrong alpha value, where EXPECT could report up to 6144 of them.
      ASSERT_EQ(q[3], 255) << x << "," << y;
      uint8_t c[3];
      rgb_at(x, y, w, h, c);
      for (int k = 0; k < 3; ++k) {
        int want = format == PIXELFORMAT_L_8 ? c[0] : c[k];
        int d = std::abs(int(q[k]) - want);
        total += d;
        worst = std::max(worst, d);
      }
    }
  // The two limits catch different faults: the mean shows a slight shift across the whole picture,
  // and the largest difference shows a few badly wrong pixels that the mean would hide.
  EXPECT_LT(total / (w * h * 3), 2.0);
  EXPECT_LE(worst, 16);
}

// The last argument names each instance after its pixel format. GoogleTest requires these names to
// be unique and to consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Formats, JpegRoundTrip,
                         ::testing::Values(PIXELFORMAT_RGB_888, PIXELFORMAT_RGBA_8888, PIXELFORMAT_ABGR_8888,
                                           PIXELFORMAT_L_8),
                         [](const ::testing::TestParamInfo<pixelformat_t>& i) {
                           return std::string(string_cstr(pixelformat_to_str(i.param)));
                         });

// A picture drawn small decodes reduced: to the smallest of 1/8, 1/4 and 1/2
// that still fills the box it is fitted into, each pixel close to the mean
// of the whole decode's pixels it stands for; anything else decodes whole.
TEST_F(JpegCodec, AReducedDecodeFillsItsFitAndMatchesTheWholeDecodeAveraged) {
  // The box is filled once either side of the reduced picture reaches it, since a fitted picture
  // is limited by one side only. For 33 x 24, an eighth of 256 x 192 is 32 x 24: the width falls
  // short but the height reaches, so the scale is 8. For 129 x 97, a half gives 128 x 96 and both
  // sides fall short, so the picture stays whole.
  const struct case_t {
    uint32_t width, height, fit_width, fit_height, scale;
  } cases[] = {
      {256, 192, 0, 0, 1},          // no fit: whole
      {256, 192, 0, 50, 1},         // a side of 0: whole
      {256, 192, 1000, 1000, 1},    // drawn larger than it is
      {256, 192, 129, 97, 1},       // more than a quarter
      {256, 192, 128, 96, 2},       // a quarter exactly
      {256, 192, 200, 96, 2},       // a wide box: the height decides
      {256, 192, 98, 72, 2},        // a tile of 128 cameras at 1280 x 720
      {256, 192, 40, 30, 4},        //
      {256, 192, 33, 24, 8},        // the height fits an eighth
      {256, 192, 1, 1, 8},          // never less than an eighth
      {250, 190, 30, 20, 8},        // sizes that do not divide: rounded up
      {6000, 4000, 1500, 1000, 4},  // a camera photo in a quarter-size view
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " fit " + std::to_string(c.fit_width) +
                 "x" + std::to_string(c.fit_height));
    EXPECT_EQ(jpegcodec_compute_scale(c.width, c.height, c.fit_width, c.fit_height), c.scale);
    if (c.width > 1000) continue;  // the rule alone
    const std::vector<uint8_t> j = encode(PIXELFORMAT_RGB_888, c.width, c.height);
    pixelbuffer_scope whole, reduced;
    // The reference is the whole decode, not the source gradient, so the loss from encoding is in
    // both pictures and does not count against the reduced one.
    ASSERT_TRUE(decode(j, whole));
    imageformat_t format = IMAGEFORMAT_Unknown;
    ASSERT_TRUE(
        jpegcodec_decode_to_fit(codec, buffer_make(j.data(), j.size()), c.fit_width, c.fit_height, format, reduced));
    EXPECT_EQ(format, IMAGEFORMAT_JPEG);
    // The sides are rounded up so that a partial block at the edge still gets a pixel: 250 x 190
    // at an eighth gives 257 / 8 = 32 by 197 / 8 = 24.
    const uint32_t w = (c.width + c.scale - 1) / c.scale, h = (c.height + c.scale - 1) / c.scale;
    const surface_t want{w, h, PIXELFORMAT_RGBA_8888, ORIENTATION_Unknown};
    ASSERT_TRUE(surface_eq(pixelbuffer_surface(reduced), want));
    ASSERT_EQ(pixelbuffer_stride(reduced), uint64_t(w) * 4);
    const uint8_t* r = pixelbuffer_ptr(reduced);
    const uint8_t* f = pixelbuffer_ptr(whole);
    double total = 0;
    int worst = 0;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        ASSERT_EQ(r[(y * w + x) * 4 + 3], 255);
        for (int k = 0; k < 3; ++k) {
          int sum = 0, n = 0;
          // Blocks at the right and bottom edges are clipped to the picture. At width 250 and
          // scale 8, column 31 starts at 248 and covers only two source columns, so n counts the
          // samples really added.
          for (uint32_t sy = y * c.scale; sy < std::min(c.height, (y + 1) * c.scale); ++sy)
            for (uint32_t sx = x * c.scale; sx < std::min(c.width, (x + 1) * c.scale); ++sx, ++n)
              sum += f[(sy * c.width + sx) * 4 + k];
          // Adding n / 2 before the division rounds the mean to the nearest level. At scale 1 each
          // block is a single pixel, and the reduced picture is compared directly with the whole
          // one.
          const int d = std::abs(int(r[(y * w + x) * 4 + k]) - (sum + n / 2) / n);
          total += d;
          worst = std::max(worst, d);
        }
      }
    EXPECT_LT(total / (w * h * 3), 2.0);
    EXPECT_LE(worst, 16);
  }
}

// ---- [SECTION] Encoding -------------------------------------------------------------------------

TEST_F(JpegCodec, EncodeRefusesWithoutTouchingOutput) {
  pixelbuffer_scope src;
  make_gradient(src, 8, 8, PIXELFORMAT_RGB_888);
  buffer_scope out;
  // These four bytes stay in the output through all the refusals below and are compared once at
  // the end, so any refused call that wrote to the buffer would be noticed.
  buffer_set(out, "keep", 4);
  tltest::log_capture log;
  EXPECT_FALSE(jpegcodec_encode(codec, IMAGEFORMAT_PNG, src, out));
  EXPECT_TRUE(log.contains("JPEG: cannot encode as PNG"));

  {
    tltest::expect_asserts guard;
    pixelbuffer_scope odd;
    make_gradient(odd, 8, 8, PIXELFORMAT_L_8);
    // The format is changed only after the pixels are written, so the buffer has its data and the
    // format alone is the reason for the refusal. The guard expects exactly one assert from it.
    odd->surface.format = PIXELFORMAT_Unknown;
    EXPECT_FALSE(jpegcodec_encode(codec, IMAGEFORMAT_JPEG, odd, out));
    EXPECT_EQ(guard.count(), 1u);
  }

  // Storage without written pixels, or fewer bytes than the surface claims.
  pixelbuffer_scope unwritten;
  ASSERT_TRUE(pixelbuffer_alloc(unwritten, 8, 8, PIXELFORMAT_RGB_888, ORIENTATION_None));
  EXPECT_FALSE(jpegcodec_encode(codec, IMAGEFORMAT_JPEG, unwritten, out));
  pixelbuffer_scope shrunk;
  pixelbuffer_set(shrunk, src);
  // The surface now claims 8 x 9 x 3 = 216 bytes while the pixels amount to 8 x 8 x 3 = 192, so
  // encoding the ninth row would read past the end.
  shrunk->surface.height = 9;
  EXPECT_FALSE(jpegcodec_encode(codec, IMAGEFORMAT_JPEG, shrunk, out));
  // Beyond the format's largest side the library refuses.
  pixelbuffer_scope wide;
  // A JPEG frame header stores each side in 16 bits, so a width of 70000 cannot be written. The
  // error comes from the library and is logged with the same "decoder error" line, although this
  // is an encode.
  make_gradient(wide, 70000, 1, PIXELFORMAT_L_8);
  EXPECT_FALSE(jpegcodec_encode(codec, IMAGEFORMAT_JPEG, wide, out));
  EXPECT_TRUE(log.contains("JPEG decoder error"));
  EXPECT_EQ(bytes_of(out), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));

  // The codec is still usable after the library's error.
  EXPECT_TRUE(jpegcodec_encode(codec, IMAGEFORMAT_JPEG, src, out));
  EXPECT_GT(buffer_num_bytes(out), 4u);
}

TEST_F(JpegCodec, LargeImageGrowsOutputPastFirstBlock) {
  // Noise compresses badly, so the output outgrows the first 64 KiB block.
  pixelbuffer_scope src;
  const uint32_t w = 512, h = 512;
  ASSERT_TRUE(pixelbuffer_alloc(src, w, h, PIXELFORMAT_RGB_888, ORIENTATION_None));
  uint64_t stride = 0;
  uint8_t* p = nullptr;
  ASSERT_TRUE(pixelbuffer_lock(src, nullptr, stride, p));
  // The fixed seed gives the same noise, and so the same output size, on every run.
  std::mt19937 rng(7);
  for (uint64_t i = 0; i < uint64_t(w) * h * 3; ++i) p[i] = uint8_t(rng());
  pixelbuffer_unlock(src);
  buffer_scope out;
  ASSERT_TRUE(jpegcodec_encode(codec, IMAGEFORMAT_JPEG, src, out));
  // More than 128 KiB means the output went past two blocks of 64 KiB and had to grow more than
  // once. The payload check that follows shows that the buffer ends with the image and not with
  // the unused rest of a block.
  EXPECT_GT(buffer_num_bytes(out), 128u * 1024);
  std::vector<uint8_t> j = bytes_of(out);
  EXPECT_EQ(jpegcodec_compute_payload(codec, out), j.size());
  pixelbuffer_scope back;
  EXPECT_TRUE(decode(j, back));
}

// ---- [SECTION] Damaged and hostile streams ------------------------------------------------------

TEST_F(JpegCodec, TruncatedStreamsFail) {
  std::vector<uint8_t> j = encode(PIXELFORMAT_RGB_888);
  size_t sos = find_marker(j, 0xDA);
  ASSERT_NE(sos, std::string::npos);
  // The cuts fall in the middle of the file, just inside the scan, before the end marker, between
  // that marker's two bytes, right before the scan header, and early in the headers. The one at
  // size - 1 loses a single byte and no picture data, and must fail all the same.
  const size_t cuts[] = {j.size() / 2, sos + 20, j.size() - 2, j.size() - 1, sos, 20};
  for (size_t cut : cuts) {
    SCOPED_TRACE(cut);
    pixelbuffer_scope out;
    ASSERT_TRUE(decode(j, out));  // a decode that worked leaves a valid buffer behind ...
    std::vector<uint8_t> part(j.begin(), j.begin() + long(cut));
    tltest::log_capture log;
    EXPECT_FALSE(decode(part, out));
    EXPECT_FALSE(pixelbuffer_is_valid(out));  // ... which a failed one never does
    EXPECT_TRUE(log.contains("JPEG decoder error"));
    EXPECT_EQ(jpegcodec_compute_payload(codec, buffer_make(part.data(), part.size())), 0u);
  }
  tltest::log_capture log;
  std::vector<uint8_t> half(j.begin(), j.begin() + long(j.size() / 2));
  pixelbuffer_scope out;
  EXPECT_FALSE(decode(half, out));
  // This is libjpeg's text for input that runs out, which the library itself treats as a warning
  // and not as an error. The decode has to return false anyway, or a picture with its lower part
  // missing would pass for a good one.
  EXPECT_TRUE(log.contains("JPEG: Premature end of JPEG file"));
  // And the next decode starts from a clean library state.
  EXPECT_TRUE(decode(j, out));
}

TEST_F(JpegCodec, DamagedScanDataFails) {
  std::vector<uint8_t> j = encode(PIXELFORMAT_RGB_888);
  size_t sos = find_marker(j, 0xDA);
  ASSERT_NE(sos, std::string::npos);
  // A marker in the middle of the scan data: the image loses everything after it.
  std::vector<uint8_t> marked = j;
  // The two bytes are overwritten halfway through the scan, so the length of the stream stays the
  // same and only the early end-of-image marker is wrong.
  size_t at = sos + (j.size() - sos) / 2;
  marked[at] = 0xFF;
  marked[at + 1] = 0xD9;
  tltest::log_capture log;
  pixelbuffer_scope out;
  EXPECT_FALSE(decode(marked, out));
  EXPECT_TRUE(log.contains("JPEG: Corrupt JPEG data"));
  EXPECT_TRUE(log.contains("JPEG decoder error"));
}

TEST_F(JpegCodec, GarbageNeverCrashes) {
  // A fixed seed makes each round repeatable, so an input that fails once can be produced again.
  std::mt19937 rng(12345);
  tltest::log_capture log;
  // The short inputs include a frame header whose length of 2 leaves no room for its fields, and
  // one whose length of 65535 reaches far beyond the data.
  const std::vector<std::vector<uint8_t>> fixed = {
      {},
      {0xFF},
      {0xFF, 0xD8},
      {0xFF, 0xD8, 0xFF, 0xD9},
      {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x02},
      {0xFF, 0xD8, 0xFF, 0xC0, 0xFF, 0xFF},
      {'G', 'I', 'F', '8', '9', 'a'},
  };
  for (const auto& g : fixed) {
    pixelbuffer_scope out;
    imageformat_t f = IMAGEFORMAT_Unknown;
    surface_t s;
    surface_init(s);
    EXPECT_FALSE(decode(g, out)) << g.size();
    EXPECT_FALSE(jpegcodec_query(codec, buffer_make(g.data(), g.size()), f, s, exif));
  }
  for (int i = 0; i < 50; ++i) {
    std::vector<uint8_t> g(1 + rng() % 2000);
    for (auto& b : g) b = uint8_t(rng());
    // Even rounds start with the JPEG magic, so the noise gets past the first check and into the
    // marker parsing. With a single byte the index 1 % 1 is 0, so the second write lands on that
    // byte instead of outside the vector.
    if (i % 2 == 0) g[0] = 0xFF, g[1 % g.size()] = 0xD8;
    pixelbuffer_scope out;
    EXPECT_FALSE(decode(g, out));
  }
  EXPECT_TRUE(log.contains("JPEG decoder error"));

  // Single-byte damage anywhere in a real stream: either a complete image or a clean failure.
  std::vector<uint8_t> j = encode(PIXELFORMAT_RGB_888, 40, 24);
  for (int i = 0; i < 300; ++i) {
    std::vector<uint8_t> m = j;
    size_t at = rng() % m.size();
    m[at] = uint8_t(rng());
    // Every third round is also cut to a random length below the full size, which may be 0.
    if (i % 3 == 0) m.resize(rng() % m.size());
    pixelbuffer_scope out;
    if (decode(m, out)) {
      EXPECT_TRUE(pixelbuffer_is_valid(out));
      // A damaged frame header may change the size and still decode, so the byte count is checked
      // against the surface reported and not against 40 x 24.
      EXPECT_EQ(pixelbuffer_num_bytes(out),
                uint64_t(pixelbuffer_surface(out).width) * pixelbuffer_surface(out).height * 4);
    } else {
      EXPECT_FALSE(pixelbuffer_is_valid(out));
    }
    (void)jpegcodec_compute_payload(codec, buffer_make(m.data(), m.size()));
  }
}

TEST_F(JpegCodec, TablesOnlyFailsQuery) {
  std::vector<uint8_t> j = encode(PIXELFORMAT_RGB_888, 16, 16);
  size_t sof = find_marker(j, 0xC0);
  ASSERT_NE(sof, std::string::npos);
  // Everything before the frame header is kept and closed with an end marker. The result is a
  // proper sequence of segments that contains no picture.
  std::vector<uint8_t> tables(j.begin(), j.begin() + long(sof));
  tables.push_back(0xFF);
  tables.push_back(0xD9);
  imageformat_t f = IMAGEFORMAT_Unknown;
  surface_t s;
  surface_init(s);
  tltest::log_capture log;
  EXPECT_FALSE(jpegcodec_query(codec, buffer_make(tables.data(), tables.size()), f, s, exif));
  pixelbuffer_scope out;
  EXPECT_FALSE(decode(tables, out));
  EXPECT_TRUE(log.contains("JPEG: no image in stream"));
}

TEST_F(JpegCodec, OversizedFrameIsRefusedBeforeAllocating) {
  std::vector<uint8_t> j = encode(PIXELFORMAT_RGB_888, 16, 16);
  size_t sof = find_marker(j, 0xC0);
  ASSERT_NE(sof, std::string::npos);
  // Height and width fields of the frame header: 65000 × 65000 would need 16 GiB.
  j[sof + 5] = 0xFD, j[sof + 6] = 0xE8, j[sof + 7] = 0xFD, j[sof + 8] = 0xE8;
  imageformat_t f = IMAGEFORMAT_Unknown;
  surface_t s;
  surface_init(s);
  // The query reads only the header, where the changed bytes FD E8 mean 65000, and reports that
  // size. The size limit belongs to the decode alone, so a successful query does not promise that
  // the image can be decoded.
  ASSERT_TRUE(jpegcodec_query(codec, buffer_make(j.data(), j.size()), f, s, exif));
  EXPECT_EQ(s.width, 65000u);
  EXPECT_EQ(s.height, 65000u);
  tltest::log_capture log;
  pixelbuffer_scope out;
  EXPECT_FALSE(decode(j, out));
  EXPECT_TRUE(log.contains("JPEG: image size 65000 x 65000 is not accepted"));
  // A null pointer shows that the refusal came before any pixel storage was requested.
  EXPECT_EQ(pixelbuffer_ptr(out), nullptr);
}

TEST_F(JpegCodec, EndlessProgressionIsCut) {
  // A progressive grey stream whose first (DC) scan repeats 600 times: legal
  // enough for the library to keep decoding every repeat.
  std::vector<uint8_t> prog;
  {
    // The stream is made with libjpeg directly because the codec's own encoder writes baseline
    // files, which have a single pass over the data.
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The error handler has to be set before jpeg_create_compress, which may already report errors
    // through it.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    // With a null pointer and a size of 0 the library allocates the output itself. The pointer and
    // the size are final only after jpeg_finish_compress, so the bytes are copied after that call,
    // and the memory is then released here with free.
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = 32;
    c.image_height = 32;
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    // The progressive script builds on the component setup made by jpeg_set_defaults, so this call
    // has to come after it.
    jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(32, 128);
    while (c.next_scanline < c.image_height) {
      JSAMPROW r = row.data();
      jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    prog.assign(mem, mem + size);
    jpeg_destroy_compress(&c);
    free(mem);
  }
  pixelbuffer_scope out;
  // The unchanged stream must decode first, so the failure below can only come from the repeated
  // scans.
  ASSERT_TRUE(decode(prog, out));
  size_t sos = find_marker(prog, 0xDA);
  ASSERT_NE(sos, std::string::npos);
  // The search for the end starts behind the scan header, whose length does not cover the
  // compressed data. Within that data an FF byte is followed by 00, so the first FF with another
  // byte after it begins the next marker.
  size_t end = sos + 2 + (size_t(prog[sos + 2]) << 8 | prog[sos + 3]);
  while (end + 1 < prog.size() && !(prog[end] == 0xFF && prog[end + 1] != 0x00)) ++end;
  std::vector<uint8_t> scan(prog.begin() + long(sos), prog.begin() + long(end));
  std::vector<uint8_t> endless(prog.begin(), prog.begin() + long(end));
  // Together with the original, the first scan now appears 601 times, which is above the limit of
  // 500 named in the log line.
  for (int i = 0; i < 600; ++i) endless.insert(endless.end(), scan.begin(), scan.end());
  // The remaining scans and the end marker follow the repeats, so the stream is complete and
  // cannot fail for being cut short.
  endless.insert(endless.end(), prog.begin() + long(end), prog.end());
  tltest::log_capture log;
  EXPECT_FALSE(decode(endless, out));
  EXPECT_TRUE(log.contains("JPEG: more than 500 scans"));
}

// ---- [SECTION] Payload walk ---------------------------------------------------------------------

TEST_F(JpegCodec, PayloadWalk) {
  std::vector<uint8_t> j = encode(PIXELFORMAT_RGB_888, 16, 16);
  std::vector<uint8_t> trailing = j;
  trailing.insert(trailing.end(), 100, 0xAB);
  // The expected value counts every byte through the end marker, or is 0 when the walk cannot
  // reach one. The APP0 row with length 4 gives 2 for the start, 2 for the marker, 4 for the
  // segment and 2 for the end, which makes 10. In the row where FF D9 directly follows the scan
  // marker the answer is 6, so the walk searches for the end there and does not take those bytes
  // as a length.
  struct {
    std::vector<uint8_t> bytes;
    uint64_t expect;
  } cases[] = {
      {{0xFF, 0xD8, 0xFF, 0xD9}, 4},
      {{0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xD9}, 6},              // fill bytes
      {{0xFF, 0xD8, 0xFF, 0xD0, 0xFF, 0x01, 0xFF, 0xD9}, 8},  // markers without length
      {{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xD9}, 10},
      {{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x40, 0x00, 0x00, 0xFF, 0xD9}, 0},  // segment past the end
      {{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x00, 0xFF, 0xD9}, 0},              // zero length stops, never loops
      {{0xFF, 0xD8, 0xFF, 0xE0, 0x00}, 0},
      {{0xFF, 0xD8, 0xFF, 0xDA, 0x12, 0x34, 0xFF}, 0},  // scan without an end
      {{0xFF, 0xD8, 0xFF, 0xDA, 0xFF, 0xD9}, 6},
      {{0xFF, 0xD8, 0xFF, 0xFF}, 0},
      {{0xFF, 0xD8, 0x00, 0xD9}, 0},
      {{0xFF, 0xD8, 0xFF}, 0},
      {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, 0},
      {{}, 0},
      {j, j.size()},
      {trailing, j.size()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(jpegcodec_compute_payload(codec, buffer_make(c.bytes.data(), c.bytes.size())), c.expect)
        << c.bytes.size();
}

// ---- [SECTION] Threads --------------------------------------------------------------------------

TEST(JpegThreads, EachThreadUsesItsOwnCodec) {
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&failures, t] {
      tl::init();
      jpegcodec_t codec;
      jpegcodec_init(codec);
      for (int i = 0; i < 10; ++i) {
        pixelbuffer_t src, back;
        pixelbuffer_init(src);
        pixelbuffer_init(back);
        buffer_scope out;
        // Each thread has its own width and each round its own height, from 24 x 16 up to 48 x 25,
        // so a result that leaked over from another thread would show as a wrong size.
        uint32_t w = 24 + uint32_t(t) * 8, h = 16 + uint32_t(i);
        if (pixelbuffer_alloc(src, w, h, PIXELFORMAT_RGB_888, ORIENTATION_None)) {
          uint64_t stride;
          uint8_t* p;
          if (pixelbuffer_lock(src, nullptr, stride, p)) {
            for (uint64_t k = 0; k < stride * h; ++k) p[k] = uint8_t(k * 7 + t);
            pixelbuffer_unlock(src);
          }
        }
        imageformat_t f = IMAGEFORMAT_Unknown;
        // If the allocation or the lock failed, the source has no written pixels and the encode
        // refuses it, so those failures are counted here too.
        bool ok = jpegcodec_encode(codec, IMAGEFORMAT_JPEG, src, out) && jpegcodec_decode(codec, out, f, back) &&
                  back.surface.width == w && back.surface.height == h;
        // Every other round also fails on purpose, so errors interleave with work on other threads.
        buffer_t cut = buffer_make(buffer_ptr(out), size_t(buffer_num_bytes(out) / 2));
        // The cut stream is tried only if the full round trip worked. The same codec goes on to
        // the next round, so a bad state left by this failure would make that round fail.
        ok = ok && !jpegcodec_decode(codec, cut, f, back);
        if (!ok) failures.fetch_add(1);
        pixelbuffer_term(back);
        pixelbuffer_term(src);
      }
      // The codec is released on the thread that created it and before that thread's tl::term.
      jpegcodec_term(codec);
      tl::term();
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}
