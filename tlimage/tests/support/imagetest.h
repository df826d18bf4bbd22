// Helpers of the image tests, written once: scoped image records, pixels
// from bytes and back, JPEG files made by the codec, and a small DNG.
//
// [SECTION] Scoped records
// [SECTION] Pixels
// [SECTION] Files
#pragma once

#include <cstdint>
#include <vector>

#include "imagebytes.h"
#include "tl/core/scoped.h"
#include "tl/image/cachedimage.h"
#include "tl/image/exif.h"
#include "tl/image/histogram.h"
#include "tl/image/image.h"
#include "tl/image/imagecodec.h"
#include "tl/image/imageresource.h"
#include "tl/image/pixelbuffer.h"
#include "tl/image/pixelengine.h"
#include "tltest.h"

namespace imagetest {

using imagebytes::bytes_t;

// ---- [SECTION] Scoped records -------------------------------------------------------------------
//
// The image headers declare no scopes of their own yet.

using pixelbuffer_scope = tl::scoped<tl::pixelbuffer_t, tl::pixelbuffer_init, tl::pixelbuffer_term>;
using image_scope = tl::scoped<tl::image_t, tl::image_init, tl::image_term>;
using exif_scope = tl::scoped<tl::exif_t, tl::exif_init, tl::exif_term>;
using histogram_scope = tl::scoped<tl::histogram_t, tl::histogram_init, tl::histogram_term>;
using pixelengine_scope = tl::scoped<tl::pixelengine_t, tl::pixelengine_init, tl::pixelengine_term>;
using imagecodec_scope = tl::scoped<tl::imagecodec_t, tl::imagecodec_init, tl::imagecodec_term>;
using cachedimage_scope = tl::scoped<tl::cachedimage_t, tl::cachedimage_init, tl::cachedimage_term>;
using imageresource_scope = tl::scoped<tl::imageresource_t, tl::imageresource_init, tl::imageresource_term>;
using histogramresource_scope =
    tl::scoped<tl::histogramresource_t, tl::histogramresource_init, tl::histogramresource_term>;

// ---- [SECTION] Pixels ---------------------------------------------------------------------------

// Allocates the buffer at width × height in the format (no orientation) and
// copies the bytes, which must be exactly its size, into it.
void fill_pixels(tl::pixelbuffer_t& pb, uint32_t width, uint32_t height, tl::pixelformat_t format,
                 const bytes_t& bytes);
// The buffer's bytes as pixelbuffer_size counts them; none when it holds none.
bytes_t pixel_bytes(const tl::pixelbuffer_t& pb);

// A scoped pixel buffer, filled from bytes when they are given.
struct pixels : pixelbuffer_scope {
  pixels() = default;
  pixels(uint32_t width, uint32_t height, tl::pixelformat_t format, const bytes_t& bytes) {
    fill_pixels(value, width, height, format, bytes);
  }
  bytes_t bytes() const { return pixel_bytes(value); }
};

// ---- [SECTION] Files ----------------------------------------------------------------------------

// The pixels as a JPEG written by the codec.
bytes_t encode_jpeg(const tl::pixelbuffer_t& pb);
// A width × height JPEG of RGB pixels whose byte i (rows at the stride) is
// i × step: different steps give different files.
bytes_t make_jpeg(uint32_t width, uint32_t height, unsigned step);
// A 64 × 48 16-bit CFA DNG with a 32 × 24 preview in IFD 0 (a JPEG, or
// uncompressed RGB), shot at f/5.6, 1/250 s, ISO 200, 50 mm on
// 2024-01-02 03:04:05, made "Maker" "Model X".
bytes_t make_dng(uint16_t exif_orientation, bool jpeg_preview = true);
// A fuzzer's 64-byte find: "II" and one TIFF entry, a CFAPattern of 36
// values, that makes LibRaw 0.20 write past its own object. Only for what
// keeps it from LibRaw.
bytes_t cfa36_file();

}  // namespace imagetest
