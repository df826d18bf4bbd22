#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "imagetest.h"
#include "tl/core/memory.h"
#include "tl/image/histogram.h"
#include "tl/image/pixelengine.h"
#include "tltest.h"

using namespace tl;

namespace {

using pix = imagetest::pixels;
using hist = imagetest::histogram_scope;

// Every bin of every channel is zero except the listed (channel, value, count).
struct bin_t {
  unsigned channel, value;
  float count;
};
void expect_bins(const histogram_t& h, std::vector<bin_t> nonzero) {
  ASSERT_TRUE(histogram_is_valid(h));
  const histogramdata_t& d = histogram_data(h);
  float expected[HISTOGRAM_NUM_CHANNELS][HISTOGRAM_NUM_BINS] = {};
  for (const auto& b : nonzero) expected[b.channel][b.value] = b.count;
  for (unsigned c = 0; c < HISTOGRAM_NUM_CHANNELS; ++c) {
    float max = 0;
    for (unsigned v = 0; v < HISTOGRAM_NUM_BINS; ++v) {
      EXPECT_EQ(d.channels[c].bins[v], expected[c][v]) << "channel " << c << " value " << v;
      if (expected[c][v] > max) max = expected[c][v];
    }
    EXPECT_EQ(d.channels[c].max, max) << "channel " << c;
  }
}

}  // namespace

TEST(Histogram, CountsKnownImages) {
  {  // one white pixel: luminance is 7/8 of white
    pix white(1, 1, PIXELFORMAT_RGBA_8888, {255, 255, 255, 255});
    hist h;
    ASSERT_TRUE(histogram_compute(h, white));
    expect_bins(
        h,
        {{HISTOGRAM_Luminance, 223, 1}, {HISTOGRAM_Red, 255, 1}, {HISTOGRAM_Green, 255, 1}, {HISTOGRAM_Blue, 255, 1}});
  }
  {  // RGB 3 × 1: two equal pixels and one other; alpha-free
    pix rgb(3, 1, PIXELFORMAT_RGB_888, {10, 200, 30, 10, 200, 30, 0, 0, 8});
    hist h;
    ASSERT_TRUE(histogram_compute(h, rgb));
    expect_bins(h, {{HISTOGRAM_Luminance, 106, 2},
                    {HISTOGRAM_Luminance, 1, 1},
                    {HISTOGRAM_Red, 10, 2},
                    {HISTOGRAM_Red, 0, 1},
                    {HISTOGRAM_Green, 200, 2},
                    {HISTOGRAM_Green, 0, 1},
                    {HISTOGRAM_Blue, 30, 2},
                    {HISTOGRAM_Blue, 8, 1}});
  }
  {  // RGBA ignores alpha
    pix rgba(2, 1, PIXELFORMAT_RGBA_8888, {0, 0, 0, 9, 0, 0, 0, 200});
    hist h;
    ASSERT_TRUE(histogram_compute(h, rgba));
    expect_bins(h, {{0, 0, 2}, {1, 0, 2}, {2, 0, 2}, {3, 0, 2}});
  }
  {  // grey counts the same value in all four channels
    pix grey(2, 2, PIXELFORMAT_L_8, {5, 5, 5, 250});
    hist h;
    ASSERT_TRUE(histogram_compute(h, grey));
    std::vector<bin_t> bins;
    for (unsigned c = 0; c < 4; ++c) {
      bins.push_back({c, 5, 3});
      bins.push_back({c, 250, 1});
    }
    expect_bins(h, bins);
  }
}

// Float bins stop counting one by one at 2^24; a large photo still gets its true count.
TEST(Histogram, LargeImageCountsExactly) {
  const uint32_t side = 4097;  // 16,785,409 pixels
  pix grey(side, side, PIXELFORMAT_L_8, std::vector<uint8_t>(size_t(side) * side, 0));
  hist h;
  ASSERT_TRUE(histogram_compute(h, grey));
  EXPECT_EQ(histogram_data(h).channels[HISTOGRAM_Luminance].bins[0], float(uint64_t(side) * side));
  EXPECT_GT(histogram_data(h).channels[HISTOGRAM_Luminance].max, 16777216.0f);
}

TEST(Histogram, FailuresLeaveNoCounts) {
  pix abgr(1, 1, PIXELFORMAT_ABGR_8888, {255, 1, 2, 3});
  hist h;
  ASSERT_TRUE(histogram_compute(h, pix(1, 1, PIXELFORMAT_L_8, {7})));
  EXPECT_FALSE(histogram_compute(h, abgr));
  EXPECT_FALSE(histogram_is_valid(h));

  // Through the engine the block stays, zeroed.
  pixelengine_t e;
  pixelengine_init(e);
  hist z;
  EXPECT_FALSE(pixelengine_histogram(e, abgr, z));
  expect_bins(z, {});
  pix nothing;
  hist n;
  EXPECT_FALSE(pixelengine_histogram(e, nothing, n));
  EXPECT_FALSE(histogram_is_valid(n));
  pixelengine_term(e);

  tltest::expect_asserts guard;
  const histogramdata_t& d = histogram_data(n);
  EXPECT_EQ(d.channels[HISTOGRAM_Blue].max, 0.0f);
  EXPECT_EQ(guard.count(), 1u);
}

// A histogram shared with another handle is never written through.
TEST(Histogram, SharedBlocksStayReadOnly) {
  pix dark(1, 1, PIXELFORMAT_L_8, {0});
  pix light(1, 1, PIXELFORMAT_L_8, {255});
  hist a, b;
  ASSERT_TRUE(histogram_compute(a, dark));
  histogram_set(b, a);
  EXPECT_EQ(a->data, b->data);
  EXPECT_EQ(memory_refcount(a->data), 2u);
  EXPECT_EQ(memory_tag(a->data), HISTOGRAM_TAG);

  ASSERT_TRUE(histogram_compute(a, light));
  EXPECT_NE(a->data, b->data);
  EXPECT_EQ(histogram_data(b).channels[HISTOGRAM_Red].bins[0], 1.0f);
  EXPECT_EQ(histogram_data(a).channels[HISTOGRAM_Red].bins[255], 1.0f);

  // The engine writes through histogram_lock, which copies a shared block first.
  histogram_set(a, b);
  pixelengine_t e;
  pixelengine_init(e);
  ASSERT_TRUE(pixelengine_histogram(e, light, a));
  pixelengine_term(e);
  EXPECT_NE(a->data, b->data);
  EXPECT_EQ(memory_refcount(b->data), 1u);
  EXPECT_EQ(histogram_data(b).channels[HISTOGRAM_Red].bins[0], 1.0f);
  EXPECT_EQ(histogram_data(a).channels[HISTOGRAM_Red].bins[0], 0.0f);

  // Unshared, the lock hands back the same block.
  histogramdata_t* before = a->data;
  histogramdata_t* locked = nullptr;
  ASSERT_TRUE(histogram_lock(a, locked));
  EXPECT_EQ(locked, before);
  histogram_unlock(a);

  histogram_clear(b);
  EXPECT_FALSE(histogram_is_valid(b));
}
