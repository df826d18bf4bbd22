// Histograms of pixel buffers.
//
// A histogram_t is a shared reference to one tracked block (tag "hst") of four
// channels: luminance, red, green, blue, each with 256 bins holding pixel
// counts and the largest of them. Blocks cross threads through the resource
// cache and are read-only once computed: histogram_compute always fills a new
// block, and histogram_lock gives a writer a private copy of a shared one.
#pragma once

#include <cstdint>

#include "tl/core/memory.h"

namespace tl {

struct pixelbuffer_t;

constexpr uint32_t HISTOGRAM_TAG = make_tag("hst");
constexpr unsigned HISTOGRAM_NUM_BINS = 256;
constexpr unsigned HISTOGRAM_NUM_CHANNELS = 4;

// Channel order inside histogramdata_t.
constexpr unsigned HISTOGRAM_Luminance = 0;
constexpr unsigned HISTOGRAM_Red = 1;
constexpr unsigned HISTOGRAM_Green = 2;
constexpr unsigned HISTOGRAM_Blue = 3;

struct histogramchannel_t {
  float max;
  float bins[HISTOGRAM_NUM_BINS];
};

struct histogramdata_t {
  histogramchannel_t channels[HISTOGRAM_NUM_CHANNELS];
};

struct histogram_t {
  histogramdata_t* data;
};

void histogram_init(histogram_t& h);
void histogram_term(histogram_t& h);
void histogram_clear(histogram_t& h);
inline bool histogram_is_valid(const histogram_t& h) { return h.data != nullptr; }
void histogram_set(histogram_t& dst, const histogram_t& src);
// The counts; an empty histogram asserts and reads as all zero.
const histogramdata_t& histogram_data(const histogram_t& h);
// Counts the pixels into a fresh block with the calling thread's pixel engine;
// on failure the histogram is left empty.
bool histogram_compute(histogram_t& h, const pixelbuffer_t& pixels);
// The block for writing, made on first use and copied first when shared.
bool histogram_lock(histogram_t& h, histogramdata_t*& data);
inline void histogram_unlock(histogram_t&) {}

}  // namespace tl
