// The two blitters behind the pixel engine.
//
// The OpenCV blitter resizes a rectangle into another in one pixel format
// (nearest, bilinear, Lanczos-4 or pixel-area resampling) over the buffers' own
// memory. The CPU blitter converts between pixel formats with nearest-neighbour
// sampling and counts histograms. Neither keeps state; both read the source at
// its rectangle and write the destination, which must already be allocated,
// through pixelbuffer_lock. A null rectangle means the whole buffer; a given
// one must lie inside its buffer, nothing is clipped.
#pragma once

#include "tl/image/enums.h"
#include "tl/image/geometry.h"
#include "tl/image/histogram.h"
#include "tl/image/pixelbuffer.h"

namespace tl {

struct cpublitter_t {};
struct ocvblitter_t {};

void cpublitter_init(cpublitter_t& b);
void cpublitter_term(cpublitter_t& b);
// Nearest only; RGB_888, RGBA_8888 and L_8 in any pair, never ABGR_8888.
bool cpublitter_blit(cpublitter_t& b, const pixelbuffer_t& src, pixelbuffer_t& dst, filtermode_t filter,
                     const rect_t* src_rect, const rect_t* dst_rect);
// RGB_888, RGBA_8888 and L_8; another format leaves the histogram zeroed and fails.
bool cpublitter_histogram(cpublitter_t& b, const pixelbuffer_t& pixels, histogram_t& histogram);

// The first init of the process also fixes OpenCV's worker count.
void ocvblitter_init(ocvblitter_t& b);
void ocvblitter_term(ocvblitter_t& b);
// Same pixel format only; OpenCV errors are logged and give false.
bool ocvblitter_blit(ocvblitter_t& b, const pixelbuffer_t& src, pixelbuffer_t& dst, filtermode_t filter,
                     const rect_t* src_rect, const rect_t* dst_rect);
// OpenCV matrix type of a pixel format; -1 (after an assertion) for none.
int ocvblitter_convert_type(pixelformat_t format);
// OpenCV interpolation flag of a filter; bilinear (after an assertion) for an unknown one.
int ocvblitter_convert_interpolation(filtermode_t filter);

}  // namespace tl
