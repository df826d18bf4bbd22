/*
 * Checks pixelengine_blit by comparing destination bytes with OpenCV's own output or with values
 * worked out by hand. Blits between equal formats are resized with the requested filter, while
 * blits between different formats are converted with nearest sampling. Destinations are usually
 * filled with a marker first, so bytes that were missed, or written by a blit that failed, show
 * up. Later tests call the two blitters without the engine, write into a shared buffer, and run
 * engines on several threads at once.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <thread>
#include <vector>

#include "image/blitter.h"
#include "imagetest.h"
#include "tl/core/runtime.h"
#include "tl/image/pixelengine.h"
#include "tl/image/rgba.h"
#include "tltest.h"

using namespace tl;

namespace {

using bytes_t = std::vector<uint8_t>;

// Scoped pixels; target() allocates a destination with every byte set to the marker.
struct engine_pix : imagetest::pixels {
  using imagetest::pixels::pixels;
  void target(uint32_t w, uint32_t h, pixelformat_t f, uint8_t marker = 0) {
    imagetest::fill_pixels(value, w, h, f, bytes_t(pixelbuffer_size(w, h, f), marker));
  }
};

using engine = imagetest::pixelengine_scope;

// The seed fixes the sequence, so a failing case can be repeated. The low eight bits of each
// generated number are kept.
bytes_t random_bytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  bytes_t b(n);
  for (auto& v : b) v = uint8_t(rng());
  return b;
}

// RGBA and ABGR both map to four plain channels: a resize treats channels alike, so their order
// does not matter to the expected result.
int cv_type(pixelformat_t f) { return f == PIXELFORMAT_L_8 ? CV_8UC1 : f == PIXELFORMAT_RGB_888 ? CV_8UC3 : CV_8UC4; }

// The order matters: the OpenCV comparison pairs these with its interpolation table by index.
const filtermode_t k_filters[] = {FILTERMODE_Nearest, FILTERMODE_Bilinear, FILTERMODE_Lanczos, FILTERMODE_Adaptive};

}  // namespace

// Same-format resizes must be exactly what OpenCV gives for the mapped interpolation.
TEST(PixelEngineResize, MatchesOpenCVForEveryFilter) {
  // Entry k belongs to k_filters[k], so Adaptive is expected to behave as INTER_AREA. Change both
  // arrays together.
  const int interpolation[] = {cv::INTER_NEAREST, cv::INTER_LINEAR, cv::INTER_LANCZOS4, cv::INTER_AREA};
  struct size_case {
    uint32_t sw, sh, dw, dh;
    pixelformat_t format;
  } cases[] = {
      {16, 12, 8, 6, PIXELFORMAT_RGBA_8888},  // half size
      {9, 7, 20, 11, PIXELFORMAT_RGB_888},    // up, uneven
      {31, 17, 10, 5, PIXELFORMAT_L_8},       // down, uneven
      {8, 8, 8, 8, PIXELFORMAT_ABGR_8888},    // same size, channel order irrelevant
  };
  engine e;
  for (const auto& c : cases) {
    bytes_t in = random_bytes(pixelbuffer_size(c.sw, c.sh, c.format), c.sw * 131 + c.dw);
    engine_pix src(c.sw, c.sh, c.format, in);
    for (unsigned k = 0; k < 4; ++k) {
      engine_pix dst;
      dst.target(c.dw, c.dh, c.format, 0xEE);
      ASSERT_TRUE(pixelengine_blit(e, src, dst, k_filters[k]));
      // The Mat takes rows before columns and wraps the vector without copying, so the input bytes
      // must outlive it. cv::Size below takes width first.
      cv::Mat s(int(c.sh), int(c.sw), cv_type(c.format), in.data());
      cv::Mat expected;
      cv::resize(s, expected, cv::Size(int(c.dw), int(c.dh)), 0, 0, interpolation[k]);
      // cv::resize allocates its output here, so the rows are contiguous and can be copied as one
      // run.
      bytes_t want(expected.data, expected.data + expected.total() * expected.elemSize());
      EXPECT_EQ(dst.bytes(), want) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " filter " << k;
    }
  }
}

TEST(PixelEngineResize, KnownResults) {
  engine e;
  {  // nearest doubling repeats every pixel in a 2 × 2 block
    engine_pix src(2, 2, PIXELFORMAT_L_8, {10, 20, 30, 40});
    engine_pix dst;
    dst.target(4, 4, PIXELFORMAT_L_8);
    ASSERT_TRUE(pixelengine_blit(e, src, dst, FILTERMODE_Nearest));
    EXPECT_EQ(dst.bytes(), (bytes_t{10, 10, 20, 20, 10, 10, 20, 20, 30, 30, 40, 40, 30, 30, 40, 40}));
  }
  {  // bilinear on pixel centres, edges clamped
    engine_pix src(2, 1, PIXELFORMAT_L_8, {0, 100});
    engine_pix dst;
    dst.target(4, 1, PIXELFORMAT_L_8);
    ASSERT_TRUE(pixelengine_blit(e, src, dst, FILTERMODE_Bilinear));
    // Destination centres map to source positions -0.25, 0.25, 0.75 and 1.25. The outer two clamp
    // to the end pixels, and the inner two blend to 25 and 75.
    EXPECT_EQ(dst.bytes(), (bytes_t{0, 25, 75, 100}));
  }
  {  // area halving of a one-pixel checkerboard averages each 2 × 2 block
    bytes_t board(16);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) board[y * 4 + x] = ((x + y) & 1) ? 255 : 0;
    engine_pix src(4, 4, PIXELFORMAT_L_8, board);
    engine_pix dst;
    dst.target(2, 2, PIXELFORMAT_L_8);
    ASSERT_TRUE(pixelengine_blit(e, src, dst, FILTERMODE_Adaptive));
    // Each block holds two 0s and two 255s, a mean of 127.5, which rounds up to 128.
    EXPECT_EQ(dst.bytes(), bytes_t(4, 128));
  }
}

TEST(PixelEngineResize, ConstantImageStaysConstant) {
  const pixelformat_t formats[] = {PIXELFORMAT_RGB_888, PIXELFORMAT_RGBA_8888, PIXELFORMAT_L_8};
  // Source width and height, then destination width and height: one reduction, one enlargement and
  // one equal size.
  const uint32_t sizes[][4] = {{8, 8, 3, 3}, {3, 5, 13, 7}, {40, 30, 40, 30}};
  engine e;
  for (pixelformat_t f : formats) {
    for (const auto& s : sizes) {
      bytes_t in(pixelbuffer_size(s[0], s[1], f));
      // Channels get 37, 87, 137 and 187, all different, so a swapped or mixed channel cannot go
      // unnoticed.
      for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(37 + 50 * (i % pixelformat_bpp(f)));
      engine_pix src(s[0], s[1], f, in);
      for (filtermode_t filter : k_filters) {
        // A new destination for each filter keeps the correct output of one from hiding a missed
        // write by the next.
        engine_pix dst;
        dst.target(s[2], s[3], f);
        ASSERT_TRUE(pixelengine_blit(e, src, dst, filter));
        bytes_t out = dst.bytes();
        for (size_t i = 0; i < out.size(); ++i)
          ASSERT_EQ(out[i], in[i % pixelformat_bpp(f)]) << "format " << f << " filter " << filter << " byte " << i;
      }
    }
  }
}

// Rectangles select regions; bytes outside the destination region stay as they were.
TEST(PixelEngineResize, RectanglesAddressRegions) {
  engine e;
  bytes_t in(6 * 4);
  for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i);
  engine_pix src(6, 4, PIXELFORMAT_L_8, in);
  for (filtermode_t filter : k_filters) {  // equal region sizes: every filter copies
    engine_pix dst;
    dst.target(5, 5, PIXELFORMAT_L_8, 0xAA);
    // Source corner 2.6, 1.2 truncates to column 2, row 1; width 2.4 and height 2.0 to 2 × 2.
    rect_t sr = rect_make(2.6f, 1.2f, 5.0f, 3.2f);
    // The destination region covers columns 1 and 2 of rows 2 and 3, the same 2 × 2 size as the
    // truncated source region.
    rect_t dr = rect_make(1.0f, 2.0f, 3.0f, 4.0f);
    ASSERT_TRUE(pixelengine_blit(e, src, dst, filter, &sr, &dr));
    bytes_t want(25, 0xAA);
    // Indexes are row × width + column, with width 5 in the destination and 6 in the source. Here
    // byte 11 receives source byte 8, and the other 21 bytes outside the region keep 0xAA.
    want[2 * 5 + 1] = in[1 * 6 + 2];
    want[2 * 5 + 2] = in[1 * 6 + 3];
    want[3 * 5 + 1] = in[2 * 6 + 2];
    want[3 * 5 + 2] = in[2 * 6 + 3];
    EXPECT_EQ(dst.bytes(), want) << "filter " << filter;
  }
}

// Formats that differ go to the CPU with nearest sampling, whatever filter was asked for.
TEST(PixelEngineConvert, FormatPairs) {
  // Two pixels: (10, 200, 30, alpha 40) and (255, 255, 255, alpha 0).
  const bytes_t rgb = {10, 200, 30, 255, 255, 255};
  // The alpha values 40 and 0 must have no effect: the RGB and luminance results are the same as
  // those from the input without alpha.
  const bytes_t rgba = {10, 200, 30, 40, 255, 255, 255, 0};
  const bytes_t grey = {90, 200};
  // Luminance weights are 2, 4 and 1 over 8. Their sum is 7, so white becomes 7 × 255 >> 3 = 223,
  // not 255.
  const uint8_t lum0 = uint8_t((2 * 10 + 4 * 200 + 30) >> 3);  // 106
  struct pair_case {
    pixelformat_t from;
    const bytes_t* in;
    pixelformat_t to;
    bytes_t want;
  } cases[] = {
      {PIXELFORMAT_RGB_888, &rgb, PIXELFORMAT_RGBA_8888, {10, 200, 30, 255, 255, 255, 255, 255}},
      {PIXELFORMAT_RGB_888, &rgb, PIXELFORMAT_L_8, {lum0, 223}},
      {PIXELFORMAT_RGBA_8888, &rgba, PIXELFORMAT_RGB_888, {10, 200, 30, 255, 255, 255}},
      {PIXELFORMAT_RGBA_8888, &rgba, PIXELFORMAT_L_8, {lum0, 223}},
      {PIXELFORMAT_L_8, &grey, PIXELFORMAT_RGB_888, {90, 90, 90, 200, 200, 200}},
      {PIXELFORMAT_L_8, &grey, PIXELFORMAT_RGBA_8888, {90, 90, 90, 255, 200, 200, 200, 255}},
  };
  engine e;
  for (const auto& c : cases) {
    engine_pix src(2, 1, c.from, *c.in);
    engine_pix dst;
    // The marker differs from 255, so the opaque alpha expected for sources without alpha must
    // really have been written.
    dst.target(2, 1, c.to, 0xEE);
    ASSERT_TRUE(pixelengine_blit(e, src, dst, FILTERMODE_Bilinear)) << c.from << " -> " << c.to;
    EXPECT_EQ(dst.bytes(), c.want) << c.from << " -> " << c.to;
  }
}

TEST(PixelEngineConvert, RoundTrips) {
  engine e;
  bytes_t rgb = random_bytes(7 * 5 * 3, 7);
  engine_pix a(7, 5, PIXELFORMAT_RGB_888, rgb);
  engine_pix b, c;
  b.target(7, 5, PIXELFORMAT_RGBA_8888);
  c.target(7, 5, PIXELFORMAT_RGB_888);
  // Lanczos is requested on purpose. The formats differ, so nearest sampling is used, and at equal
  // size it picks each pixel exactly. Alpha is added on the way out and dropped on the way back,
  // so the RGB bytes return unchanged.
  ASSERT_TRUE(pixelengine_blit(e, a, b, FILTERMODE_Lanczos));
  ASSERT_TRUE(pixelengine_blit(e, b, c, FILTERMODE_Lanczos));
  EXPECT_EQ(c.bytes(), rgb);

  // Grey through either colour format comes back as (7 × grey) >> 3: the weights sum to 7/8.
  bytes_t grey = random_bytes(7 * 5, 8);
  bytes_t want(grey.size());
  // For example, grey 200 becomes 1400 >> 3 = 175, whichever colour format lies between.
  for (size_t i = 0; i < grey.size(); ++i) want[i] = uint8_t((7u * grey[i]) >> 3);
  for (pixelformat_t mid : {PIXELFORMAT_RGB_888, PIXELFORMAT_RGBA_8888}) {
    engine_pix g(7, 5, PIXELFORMAT_L_8, grey);
    engine_pix m, back;
    m.target(7, 5, mid);
    back.target(7, 5, PIXELFORMAT_L_8);
    ASSERT_TRUE(pixelengine_blit(e, g, m, FILTERMODE_Nearest));
    ASSERT_TRUE(pixelengine_blit(e, m, back, FILTERMODE_Nearest));
    EXPECT_EQ(back.bytes(), want) << "via " << mid;
  }
}

TEST(PixelEngineConvert, DownscaleSamplesByTruncatedScale) {
  bytes_t in(4 * 4 * 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      uint8_t* p = &in[size_t(y * 4 + x) * 4];
      // The value encodes the position, row in the high four bits and column in the low four, so
      // the result tells which source pixel was sampled.
      p[0] = p[1] = p[2] = uint8_t(16 * y + x);
      p[3] = 255;
    }
  engine_pix src(4, 4, PIXELFORMAT_RGBA_8888, in);
  engine_pix dst;
  dst.target(2, 2, PIXELFORMAT_L_8);
  engine e;
  ASSERT_TRUE(pixelengine_blit(e, src, dst, FILTERMODE_Adaptive));
  auto lum = [](int v) { return uint8_t((7 * v) >> 3); };
  // The scale is 4 / 2 = 2, so destination 0 and 1 read source 0 and 2 on both axes, giving values
  // 0, 2, 32 and 34. Averaging, as Adaptive does between equal formats, would bring in the
  // neighbours: the first block would average 8.5 instead of 0.
  EXPECT_EQ(dst.bytes(), (bytes_t{lum(0), lum(2), lum(32), lum(34)}));
}

// Every failure returns false and leaves the destination's bytes as they were.
TEST(PixelEngineFailures, RejectedWithoutWriting) {
  engine e;
  engine_pix src(4, 4, PIXELFORMAT_RGBA_8888, random_bytes(64, 3));
  engine_pix abgr(4, 4, PIXELFORMAT_ABGR_8888, random_bytes(64, 4));
  // Spans columns 1 to 5 of an image four wide. It is used on both sides, so the bounds check is
  // covered for source and destination.
  rect_t past_right = rect_make(1.0f, 0.0f, 5.0f, 2.0f);
  rect_t no_width = rect_make(2.0f, 0.0f, 2.0f, 4.0f);
  // The height of 0.9 truncates to zero rows, so a rectangle with a positive float size can still
  // be empty.
  rect_t thin = rect_make(0.0f, 1.0f, 4.0f, 1.9f);  // less than one whole row
  // Lies within the bounds, since an edge may equal the height, but has no rows. It must be
  // refused for being empty, not for being outside.
  rect_t bottom_edge = rect_make(0.0f, 4.0f, 4.0f, 4.0f);
  rect_t inverted = rect_make(3.0f, 0.0f, 1.0f, 4.0f);
  struct fail_case {
    const char* what;
    const engine_pix* from;
    pixelformat_t to;
    const rect_t* src_rect;
    const rect_t* dst_rect;
  } cases[] = {
      {"destination rect one pixel past the right edge", &src, PIXELFORMAT_RGBA_8888, nullptr, &past_right},
      {"source rect past the right edge", &src, PIXELFORMAT_L_8, &past_right, nullptr},
      {"zero-width source", &src, PIXELFORMAT_RGBA_8888, &no_width, nullptr},
      {"zero-width destination", &src, PIXELFORMAT_RGBA_8888, nullptr, &no_width},
      {"source under one row", &src, PIXELFORMAT_RGBA_8888, &thin, nullptr},
      {"empty source on the bottom edge, other format", &src, PIXELFORMAT_L_8, &bottom_edge, nullptr},
      {"inverted destination", &src, PIXELFORMAT_RGBA_8888, nullptr, &inverted},
      {"ABGR to RGBA", &abgr, PIXELFORMAT_RGBA_8888, nullptr, nullptr},
      {"RGBA to ABGR", &src, PIXELFORMAT_ABGR_8888, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    engine_pix dst;
    dst.target(4, 4, c.to, 0x5A);
    bytes_t before = dst.bytes();
    // The filters share one destination, so a stray write by an earlier filter would still be
    // visible in the later comparisons.
    for (filtermode_t filter : k_filters) {
      EXPECT_FALSE(pixelengine_blit(e, *c.from, dst, filter, c.src_rect, c.dst_rect)) << c.what;
      EXPECT_EQ(dst.bytes(), before) << c.what;
    }
  }

  // A destination that was never allocated, and a source without pixels.
  engine_pix none, empty_src;
  // A blit does not allocate its destination. The caller has to set its size and format first.
  EXPECT_FALSE(pixelengine_blit(e, src, none, FILTERMODE_Bilinear));
  engine_pix dst;
  dst.target(4, 4, PIXELFORMAT_RGBA_8888);
  EXPECT_FALSE(pixelengine_blit(e, empty_src, dst, FILTERMODE_Bilinear));
}

// Called on their own, the blitters keep OpenCV's errors and bad filters inside.
TEST(PixelEngineFailures, BlittersDirectly) {
  engine_pix src(4, 4, PIXELFORMAT_L_8, bytes_t(16, 9));
  engine_pix dst;
  dst.target(4, 4, PIXELFORMAT_L_8, 1);
  rect_t no_height = rect_make(0.0f, 2.0f, 4.0f, 2.0f);
  ocvblitter_t ocv;
  ocvblitter_init(ocv);
  {
    // The capture lives in its own block, so the message it finds must come from these two calls.
    tltest::log_capture log;
    EXPECT_FALSE(ocvblitter_blit(ocv, src, dst, FILTERMODE_Bilinear, nullptr, &no_height));
    EXPECT_FALSE(ocvblitter_blit(ocv, src, dst, FILTERMODE_Lanczos, &no_height, nullptr));
    EXPECT_TRUE(log.contains("image resize failed"));
  }
  // The marker 1 is intact, so neither failed resize wrote part of its output.
  EXPECT_EQ(dst.bytes(), bytes_t(16, 1));
  {
    tltest::expect_asserts guard;
    // An unknown filter raises an assert, then carries on as bilinear and succeeds. The source is
    // 9 throughout and the sizes match, so the output is 9 as well.
    EXPECT_TRUE(ocvblitter_blit(ocv, src, dst, filtermode_t(9), nullptr, nullptr));  // bilinear
    EXPECT_EQ(ocvblitter_convert_type(PIXELFORMAT_Unknown), -1);
    // One assert comes from the bad filter and one from the unknown format, whose conversion
    // returns -1.
    EXPECT_EQ(guard.count(), 2u);
  }
  EXPECT_EQ(dst.bytes(), bytes_t(16, 9));
  ocvblitter_term(ocv);

  cpublitter_t cpu;
  cpublitter_init(cpu);
  engine_pix grey;
  grey.target(4, 4, PIXELFORMAT_RGB_888, 3);
  {
    tltest::expect_asserts guard;
    // The CPU blitter accepts nearest only: another filter raises an assert and fails without
    // writing. The engine can take any filter for such format pairs because it uses nearest
    // sampling itself.
    EXPECT_FALSE(cpublitter_blit(cpu, src, grey, FILTERMODE_Bilinear, nullptr, nullptr));
    EXPECT_EQ(guard.count(), 1u);
  }
  EXPECT_EQ(grey.bytes(), bytes_t(48, 3));
  // An empty destination region copies nothing and succeeds; an empty source into pixels fails.
  EXPECT_TRUE(cpublitter_blit(cpu, src, grey, FILTERMODE_Nearest, nullptr, &no_height));
  // With no destination rectangle the whole image needs pixels, and an empty source has none to
  // sample.
  EXPECT_FALSE(cpublitter_blit(cpu, src, grey, FILTERMODE_Nearest, &no_height, nullptr));
  EXPECT_EQ(grey.bytes(), bytes_t(48, 3));
  cpublitter_term(cpu);
}

// Copy-on-write: blitting into a copy leaves the buffer it shared bytes with alone.
TEST(PixelEngineResize, SharedDestinationGetsItsOwnBytes) {
  engine e;
  engine_pix src(2, 2, PIXELFORMAT_L_8, {1, 2, 3, 4});
  engine_pix original;
  original.target(2, 2, PIXELFORMAT_L_8, 77);
  engine_pix copy;
  // From here both buffers share one set of bytes, filled with 77.
  pixelbuffer_set(copy, original);
  // Equal size and format make this a plain copy, even with Lanczos, so the four source values are
  // expected unchanged.
  ASSERT_TRUE(pixelengine_blit(e, src, copy, FILTERMODE_Lanczos));
  EXPECT_EQ(copy.bytes(), (bytes_t{1, 2, 3, 4}));
  EXPECT_EQ(original.bytes(), bytes_t(4, 77));
}

// Each thread gets its own engine record and they blit at once.
TEST(PixelEngine, PerThreadEnginesBlitConcurrently) {
  engine mine;
  engine again;
  EXPECT_NE(mine->impl, nullptr);
  // Two engines made on the same thread point to the same impl, so the record belongs to the
  // thread and not to the engine object.
  EXPECT_EQ(mine->impl, again->impl);

  bytes_t in = random_bytes(64 * 48 * 4, 11);
  engine_pix src(64, 48, PIXELFORMAT_RGBA_8888, in);
  engine_pix ref;
  ref.target(20, 15, PIXELFORMAT_RGBA_8888);
  ASSERT_TRUE(pixelengine_blit(mine, src, ref, FILTERMODE_Lanczos));
  // The main thread's result is the reference. The workers read it and the source together but
  // write to neither, so no lock is needed.
  const bytes_t want = ref.bytes();

  constexpr int k_threads = 4;
  // Each worker writes only its own slot. Plain array elements are separate memory locations, so
  // these writes do not race.
  pixelengineimpl_t* impls[k_threads] = {};
  bool same[k_threads] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < k_threads; ++t)
    threads.emplace_back([&, t] {
      // Each thread has to call tl::init before it makes an engine. The inner block then destroys
      // the engine and buffers before tl::term runs.
      tl::init();
      {
        engine e;
        impls[t] = e->impl;
        bool ok = true;
        // Repeating the blit makes it likelier that the threads overlap. The loop stops at the
        // first failure or mismatch, and ok keeps that result.
        for (int round = 0; round < 20 && ok; ++round) {
          engine_pix dst;
          dst.target(20, 15, PIXELFORMAT_RGBA_8888);
          ok = pixelengine_blit(e, src, dst, FILTERMODE_Lanczos) && dst.bytes() == want;
        }
        same[t] = ok;
      }
      tl::term();
    });
  // Joining comes before the checks, since it makes the workers' writes to impls and same visible
  // here.
  for (auto& th : threads) th.join();
  for (int t = 0; t < k_threads; ++t) {
    EXPECT_TRUE(same[t]) << t;
    EXPECT_NE(impls[t], nullptr);
    // The pointers are compared but not followed, because the workers have already called
    // tl::term.
    EXPECT_NE(impls[t], mine->impl);
  }
}
