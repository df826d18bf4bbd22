// The JPEG codec: header query, decode to RGBA_8888 (whole, or reduced by
// the library's scaled decode for a picture drawn small), encode at quality 92.
//
// One codec holds one compression and one decompression object of the
// library, created once and reset at the start of every operation, so an
// instance belongs to one thread (the codec set keeps one per thread). The
// library reports errors through a hook that must not return into it: the
// hook jumps back to the operation, which then returns false. Input bytes come
// from cameras and peers, so warnings that mean lost image data (premature end
// of file, a marker or bad code inside scan data) fail the decode as well, and
// the decoded size is capped before any pixel memory is allocated.
// A codec stays where it was initialised: the library objects point back at it.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include "tl/core/buffer.h"
#include "tl/image/enums.h"
#include "tl/image/pixelbuffer.h"
#include "tl/image/surface.h"

namespace tl {

struct exif_t;

// Largest decode accepted: width × height × 4 bytes.
constexpr uint64_t JPEG_MAX_DECODE_BYTES = uint64_t(1) << 30;
// A progressive stream with more scans than this is refused: each scan walks
// the whole image, so a tiny file could otherwise keep the decoder busy for ages.
constexpr int JPEG_MAX_SCANS = 500;
constexpr int JPEG_QUALITY = 92;

// Compressed output grows in a buffer of our own, so an error never leaves
// library-owned memory behind.
struct jpegdest_t {
  jpeg_destination_mgr pub;
  buffer_t bytes;
};

struct jpegcodec_t {
  bool ok;
  jpeg_error_mgr jerr;
  void (*std_emit_message)(j_common_ptr, int);
  jpeg_progress_mgr progress;
  jpeg_compress_struct jenc;
  jpeg_decompress_struct jdec;
  jpegdest_t dest;
  jmp_buf jump;
};

void jpegcodec_init(jpegcodec_t& codec);
void jpegcodec_term(jpegcodec_t& codec);
// Header only; the EXIF record is not touched.
bool jpegcodec_query(jpegcodec_t& codec, const buffer_t& bytes, imageformat_t& format, surface_t& surface,
                     exif_t& exif);
bool jpegcodec_decode(jpegcodec_t& codec, const buffer_t& bytes, imageformat_t& format, pixelbuffer_t& pixels);
// For a picture drawn fitted into fit_width x fit_height pixels (in the
// file's own axes): the smallest of 1/8, 1/4 and 1/2 of the image that still
// fills that fit, else the whole image; a fit with a side of 0 decodes it
// whole. A reduced decode skips most of the inverse transform's work.
bool jpegcodec_decode_to_fit(jpegcodec_t& codec, const buffer_t& bytes, uint32_t fit_width, uint32_t fit_height,
                             imageformat_t& format, pixelbuffer_t& pixels);
// The reduction (1, 2, 4 or 8) that decode_to_fit takes for an image of
// width x height.
uint32_t jpegcodec_compute_scale(uint32_t width, uint32_t height, uint32_t fit_width, uint32_t fit_height);
// format must be JPEG; the output is replaced only on success.
bool jpegcodec_encode(jpegcodec_t& codec, imageformat_t format, const pixelbuffer_t& pixels, buffer_t& out);
// Bytes up to and including the end-of-image marker; 0 when the walk fails.
uint64_t jpegcodec_compute_payload(jpegcodec_t& codec, const buffer_t& bytes);

}  // namespace tl
