// The per-thread codec set: sniffing, query, decode, JPEG encode and the
// length of a JPEG.
//
// Each thread has one codec set in its ImageCodec thread slot, made by its
// first imagecodec_init and released with its last term; an imagecodec_t only
// points at it, so codecs are never shared between threads. A file is
// recognised by its first bytes; JPEG files go to the JPEG codec, anything
// else (and a JPEG the JPEG codec refuses) to the RAW codec and then to the
// CR3 fallback, both of which use the JPEG preview inside the file (a CR3
// whose box sizes would keep the RAW library walking for ever skips it). The
// orientation of a JPEG or CR3 preview comes from the file's EXIF data; a RAW
// file's comes from its own rotation.
//
// The bytes come from cameras and peers: every test reads only bytes that are
// there, and a file no codec takes is false with an Error line in the log.
#pragma once

#include <cstdint>

#include "tl/core/buffer.h"
#include "tl/core/scoped.h"
#include "tl/core/string.h"
#include "tl/image/enums.h"
#include "tl/image/pixelbuffer.h"
#include "tl/image/surface.h"

namespace tl {

struct exif_t;

constexpr uint32_t IMAGECODEC_TAG = make_tag("dec");

// One thread's codecs (private to the library).
struct imagecodecimpl_t;

struct imagecodec_t {
  imagecodecimpl_t* impl;  // the calling thread's codec set, or null
};

// Points the handle at the calling thread's codec set, making it on first
// use; null when it cannot be made.
void imagecodec_init(imagecodec_t& codec);
// Forgets the pointer; the set stays with the thread.
void imagecodec_term(imagecodec_t& codec);
using imagecodec_scope = scoped<imagecodec_t, imagecodec_init, imagecodec_term>;
inline bool imagecodec_is_valid(const imagecodec_t& codec) { return codec.impl != nullptr; }

// The format by the first bytes; needs no codec set.
imageformat_t imagecodec_compute_format(const imagecodec_t& codec, const buffer_t& bytes);
imageformat_t imagecodec_compute_format(const buffer_t& bytes);
// Format, size and orientation without decoding the pixels; fills the EXIF
// record. On false the outputs are not to be used.
bool imagecodec_query(imagecodec_t& codec, const buffer_t& bytes, imageformat_t& format, surface_t& surface,
                      exif_t& exif);
// RGBA_8888 pixels with the orientation to show them upright (Unknown when
// the file does not say). On false the pixel buffer is left cleared.
bool imagecodec_decode(imagecodec_t& codec, const buffer_t& bytes, imageformat_t& format, pixelbuffer_t& pixels);
// The same for a picture drawn fitted into fit_width x fit_height pixels (in
// the file's own axes, before its orientation): a JPEG file decodes at the
// smallest of 1/8, 1/4 and 1/2 of its size that still fills the fit; RAW and
// CR3 previews, and a fit with a side of 0, decode whole.
bool imagecodec_decode_to_fit(imagecodec_t& codec, const buffer_t& bytes, uint32_t fit_width, uint32_t fit_height,
                              imageformat_t& format, pixelbuffer_t& pixels);
// JPEG only; any other format is false with the output untouched.
bool imagecodec_encode(imagecodec_t& codec, imageformat_t format, const pixelbuffer_t& pixels, buffer_t& out);
// Bytes up to and including the end-of-image marker of a JPEG; 0 when the
// bytes are no JPEG or its marker sequence does not reach that marker.
uint64_t imagecodec_compute_payload(imagecodec_t& codec, const buffer_t& bytes);

// ".NEF", ".jpg", ...: the leading full stop is part of the extension; the
// letters are compared as upper case.
imageformat_t imageformat_from_ext(const string_t& extension);
imageformat_t imageformat_from_ext(const char* extension);

}  // namespace tl
