// A decoded image: the pixels and the format of the source they came from.
//
// The format is JPEG for a JPEG file and Raw for a RAW or CR3 file whose JPEG
// preview was decoded; an empty image has format Unknown. Decoding and
// encoding go through the calling thread's codec set (imagecodec.h). Images
// are plain values without a lock: copies share the pixels until one writes,
// and they cross threads through the resource cache.
#pragma once

#include "tl/core/buffer.h"
#include "tl/image/enums.h"
#include "tl/image/pixelbuffer.h"
#include "tl/image/surface.h"

namespace tl {

struct image_t {
  imageformat_t format;
  pixelbuffer_t buffer;
};

void image_init(image_t& image);
void image_term(image_t& image);
void image_clear(image_t& image);
bool image_is_valid(const image_t& image);
// Clears the image, then stores the format and shares the pixels.
void image_set(image_t& image, imageformat_t format, const pixelbuffer_t& pixels);
// Clears the image, then decodes the bytes with the thread's codec set. On
// false the image is left cleared.
bool image_decode(image_t& image, const buffer_t& bytes);
// The same for a picture drawn fitted into fit_width x fit_height pixels: a
// JPEG may decode reduced (imagecodec_decode_to_fit).
bool image_decode_to_fit(image_t& image, const buffer_t& bytes, uint32_t fit_width, uint32_t fit_height);
// Encodes with the image's own format, so only a JPEG image can be encoded.
bool image_encode(const image_t& image, buffer_t& out);

inline imageformat_t image_format(const image_t& image) { return image.format; }
inline const surface_t& image_surface(const image_t& image) { return image.buffer.surface; }
inline const pixelbuffer_t& image_buffer(const image_t& image) { return image.buffer; }

}  // namespace tl
