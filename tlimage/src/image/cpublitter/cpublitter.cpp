// The CPU blitter: nearest-neighbour format conversion and histograms.
//
// One loop per format pair, instantiated from a pixel converter, so the
// conversion inlines; equal widths skip the column scaling.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "image/blitter.h"
#include "image/pixelregion.h"
#include "tl/core/debug.h"
#include "tl/image/rgba.h"

namespace tl {

namespace {

// A blit picks one blit_rows instantiation by its pair of formats, fills a blitjob_t with regions,
// pointers and strides, and runs it while the destination is locked. Each converter supplies its
// pixel sizes and writes one destination pixel from one source pixel, leaving addressing and
// scaling to blit_rows. The histogram instead counts the whole buffer into integers, then writes
// them as floats into its locked output. The cpublitter_t argument goes unused, so no state passes
// between calls.
template <unsigned N>
struct copy_px {
  static constexpr unsigned src_bpp = N, dst_bpp = N;
  static void convert(const uint8_t* s, uint8_t* d) { std::memcpy(d, s, N); }
};

struct rgb_to_rgba {
  static constexpr unsigned src_bpp = 3, dst_bpp = 4;
  static void convert(const uint8_t* s, uint8_t* d) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
    // The source has no alpha, so the pixel is made fully opaque.
    d[3] = 255;
  }
};

// Alpha is dropped rather than multiplied in, so a transparent pixel keeps its stored colour.
struct rgba_to_rgb {
  static constexpr unsigned src_bpp = 4, dst_bpp = 3;
  static void convert(const uint8_t* s, uint8_t* d) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
  }
};

template <unsigned N>
struct colour_to_grey {
  static constexpr unsigned src_bpp = N, dst_bpp = 1;
  static void convert(const uint8_t* s, uint8_t* d) { d[0] = rgb_luminance(s[0], s[1], s[2]); }
};

struct grey_to_rgb {
  static constexpr unsigned src_bpp = 1, dst_bpp = 3;
  static void convert(const uint8_t* s, uint8_t* d) { d[0] = d[1] = d[2] = s[0]; }
};

struct grey_to_rgba {
  static constexpr unsigned src_bpp = 1, dst_bpp = 4;
  static void convert(const uint8_t* s, uint8_t* d) {
    d[0] = d[1] = d[2] = s[0];
    d[3] = 255;
  }
};

// The loop uses only the width and height of the regions, so src and dst must already point at the
// first pixel of each. Strides are in bytes.
struct blitjob_t {
  const uint8_t* src;
  uint64_t src_stride;
  pixelregion_t src_region;
  uint8_t* dst;
  uint64_t dst_stride;
  pixelregion_t dst_region;
};

template <class Px>
void blit_rows(const blitjob_t& job) {
  const uint32_t sw = job.src_region.width, sh = job.src_region.height;
  const uint32_t dw = job.dst_region.width, dh = job.dst_region.height;
  // Source rows per destination row: 2 rows onto 4 give 0.5, so rows 0 to 3 read 0, 0, 1, 1. No
  // size may be zero here, since sh - 1 and sw - 1 would wrap and the clamps would stop nothing.
  const float vscale = float(sh) / float(dh);
  const float hscale = float(sw) / float(dw);
  for (uint32_t i = 0; i < dh; ++i) {
    // The float product can round up to the size itself on very tall targets.
    uint32_t sy = std::min(uint32_t(float(i) * vscale), sh - 1);
    const uint8_t* srow = job.src + uint64_t(sy) * job.src_stride;
    uint8_t* drow = job.dst + uint64_t(i) * job.dst_stride;
    if (sw == dw) {
      // Widening j before the multiply keeps the byte offset from wrapping in 32 bits.
      for (uint32_t j = 0; j < dw; ++j) Px::convert(srow + uint64_t(j) * Px::src_bpp, drow + uint64_t(j) * Px::dst_bpp);
    } else {
      for (uint32_t j = 0; j < dw; ++j) {
        // Truncation picks the column: 3 onto 2 gives a scale of 1.5, so column 1 reads source
        // column 1. The clamp guards against rounding, as for rows.
        uint32_t sx = std::min(uint32_t(float(j) * hscale), sw - 1);
        Px::convert(srow + uint64_t(sx) * Px::src_bpp, drow + uint64_t(j) * Px::dst_bpp);
      }
    }
  }
}

using blitfn_t = void (*)(const blitjob_t&);

// Null for a pair the CPU cannot convert (anything with ABGR_8888).
blitfn_t blit_function(pixelformat_t src, pixelformat_t dst) {
  switch (src) {
    case PIXELFORMAT_RGB_888:
      if (dst == PIXELFORMAT_RGB_888) return blit_rows<copy_px<3>>;
      if (dst == PIXELFORMAT_RGBA_8888) return blit_rows<rgb_to_rgba>;
      if (dst == PIXELFORMAT_L_8) return blit_rows<colour_to_grey<3>>;
      return nullptr;
    case PIXELFORMAT_RGBA_8888:
      if (dst == PIXELFORMAT_RGBA_8888) return blit_rows<copy_px<4>>;
      if (dst == PIXELFORMAT_RGB_888) return blit_rows<rgba_to_rgb>;
      if (dst == PIXELFORMAT_L_8) return blit_rows<colour_to_grey<4>>;
      return nullptr;
    case PIXELFORMAT_L_8:
      if (dst == PIXELFORMAT_L_8) return blit_rows<copy_px<1>>;
      if (dst == PIXELFORMAT_RGB_888) return blit_rows<grey_to_rgb>;
      if (dst == PIXELFORMAT_RGBA_8888) return blit_rows<grey_to_rgba>;
      return nullptr;
    default: return nullptr;
  }
}

// N is only the step between pixels, so a fourth byte is never counted. Each pixel adds one to
// each of the four channels.
template <unsigned N>
void count_colour(const uint8_t* p, uint64_t num_pixels, uint64_t (*counts)[HISTOGRAM_NUM_BINS]) {
  for (uint64_t i = 0; i < num_pixels; ++i, p += N) {
    counts[HISTOGRAM_Luminance][rgb_luminance(p[0], p[1], p[2])] += 1;
    counts[HISTOGRAM_Red][p[0]] += 1;
    counts[HISTOGRAM_Green][p[1]] += 1;
    counts[HISTOGRAM_Blue][p[2]] += 1;
  }
}

}  // namespace

void cpublitter_init(cpublitter_t&) {}
void cpublitter_term(cpublitter_t&) {}

bool cpublitter_blit(cpublitter_t&, const pixelbuffer_t& src, pixelbuffer_t& dst, filtermode_t filter,
                     const rect_t* src_rect, const rect_t* dst_rect) {
  // Every check comes before the lock, so an early return has nothing to unlock.
  if (!TL_ASSERT(filter == FILTERMODE_Nearest)) return false;
  blitfn_t fn = blit_function(src.surface.format, dst.surface.format);
  if (!fn) return false;

  blitjob_t job;
  if (!pixelregion_make(src, src_rect, job.src_region)) return false;
  if (!pixelregion_make(dst, dst_rect, job.dst_region)) return false;
  job.src = pixelbuffer_ptr(src, src_rect);
  if (!job.src) return false;
  if (!TL_ASSERT(pixelbuffer_holds_pixels(src))) return false;
  // With pixels to write but none to read, every sample would fall outside the source.
  if (!pixelregion_is_empty(job.dst_region) && pixelregion_is_empty(job.src_region)) return false;
  job.src_stride = pixelbuffer_stride(src);
  if (!pixelbuffer_lock(dst, dst_rect, job.dst_stride, job.dst)) return false;
  // An empty destination succeeds with nothing written, and skipping the loop avoids dividing by a
  // zero size.
  if (!pixelregion_is_empty(job.dst_region)) fn(job);
  pixelbuffer_unlock(dst);
  return true;
}

bool cpublitter_histogram(cpublitter_t&, const pixelbuffer_t& pixels, histogram_t& histogram) {
  const uint8_t* p = pixelbuffer_ptr(pixels, nullptr);
  if (!p) return false;
  histogramdata_t* data = nullptr;
  if (!histogram_lock(histogram, data)) return false;
  // Zeroing comes before the format check, so an unsupported format returns false but leaves a
  // zeroed histogram.
  std::memset(data, 0, sizeof(*data));

  const surface_t& s = pixels.surface;
  // The cast makes the product 64-bit: 65536 by 65536 would wrap to 0 in 32 bits.
  uint64_t num_pixels = uint64_t(s.width) * s.height;
  bool supported = s.format == PIXELFORMAT_RGB_888 || s.format == PIXELFORMAT_RGBA_8888 || s.format == PIXELFORMAT_L_8;
  // An image without pixels skips this check and yields an all-zero histogram with a true result.
  if (supported && num_pixels != 0 && !TL_ASSERT(pixelbuffer_holds_pixels(pixels))) supported = false;
  if (!supported) {
    histogram_unlock(histogram);
    return false;
  }

  // Integer counts: a float bin stops counting at 2^24.
  uint64_t counts[HISTOGRAM_NUM_CHANNELS][HISTOGRAM_NUM_BINS] = {};
  if (s.format == PIXELFORMAT_RGB_888) {
    count_colour<3>(p, num_pixels, counts);
  } else if (s.format == PIXELFORMAT_RGBA_8888) {
    count_colour<4>(p, num_pixels, counts);
  } else {
    for (uint64_t i = 0; i < num_pixels; ++i) counts[0][p[i]] += 1;
    // Grey has equal red, green and blue, so one count serves every channel.
    for (unsigned c = 1; c < HISTOGRAM_NUM_CHANNELS; ++c) std::memcpy(counts[c], counts[0], sizeof(counts[0]));
  }

  for (unsigned c = 0; c < HISTOGRAM_NUM_CHANNELS; ++c) {
    histogramchannel_t& ch = data->channels[c];
    uint64_t largest = 0;
    for (unsigned v = 0; v < HISTOGRAM_NUM_BINS; ++v) {
      ch.bins[v] = float(counts[c][v]);
      largest = std::max(largest, counts[c][v]);
    }
    // The peak is taken per channel: bins holding 5, 9 and 2 give a max of 9.
    ch.max = float(largest);
  }
  histogram_unlock(histogram);
  return true;
}

}  // namespace tl
