// The pixel engine: blits with resizing and format conversion, and histograms.
//
// Each thread has one engine record in its PixelEngine thread slot, made by
// its first pixelengine_init and freed by its last term; a pixelengine_t only
// points at it. A blit tries the OpenCV blitter with the requested filter and,
// when that cannot do it (formats differ), the CPU blitter with nearest
// sampling. Histograms are counted on the CPU.
#pragma once

#include "tl/core/scoped.h"
#include "tl/image/enums.h"
#include "tl/image/geometry.h"
#include "tl/image/histogram.h"
#include "tl/image/pixelbuffer.h"

namespace tl {

// One thread's blitters (private to the library).
struct pixelengineimpl_t;

struct pixelengine_t {
  pixelengineimpl_t* impl;
};

void pixelengine_init(pixelengine_t& engine);
void pixelengine_term(pixelengine_t& engine);
using pixelengine_scope = scoped<pixelengine_t, pixelengine_init, pixelengine_term>;
// The destination must be allocated (size, format, orientation) beforehand.
// Rectangles must lie inside their buffers and hold at least one whole row and
// column; null means the whole buffer.
bool pixelengine_blit(pixelengine_t& engine, const pixelbuffer_t& src, pixelbuffer_t& dst, filtermode_t filter,
                      const rect_t* src_rect = nullptr, const rect_t* dst_rect = nullptr);
bool pixelengine_histogram(pixelengine_t& engine, const pixelbuffer_t& pixels, histogram_t& histogram);

}  // namespace tl
