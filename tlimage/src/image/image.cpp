// Decoded images.
#include "tl/image/image.h"

#include "tl/image/imagecodec.h"

namespace tl {

// Pairs a pixel buffer with its image format and hands both to the codec set for decoding and
// encoding. Validity depends on the buffer alone, not on the format. A decode starts from a
// cleared image and clears it again on failure, so old or partial pixels do not remain.
void image_init(image_t& image) {
  image.format = IMAGEFORMAT_Unknown;
  pixelbuffer_init(image.buffer);
}

void image_term(image_t& image) {
  pixelbuffer_term(image.buffer);
  image.format = IMAGEFORMAT_Unknown;
}

void image_clear(image_t& image) {
  image.format = IMAGEFORMAT_Unknown;
  pixelbuffer_clear(image.buffer);
}

bool image_is_valid(const image_t& image) { return pixelbuffer_is_valid(image.buffer); }

void image_set(image_t& image, imageformat_t format, const pixelbuffer_t& pixels) {
  if (&pixels == &image.buffer) {  // clearing first would drop the pixels to be kept
    image.format = format;
    return;
  }
  image_clear(image);
  image.format = format;
  pixelbuffer_set(image.buffer, pixels);
}

bool image_decode(image_t& image, const buffer_t& bytes) { return image_decode_to_fit(image, bytes, 0, 0); }

// Only the JPEG path uses the fit, reducing by 2, 4 or 8; zero in either side means full size. A
// 4000 x 3000 JPEG fitted to 1000 x 1000 is reduced by 4, since 1000 * 4 <= 4000, giving 1000 x
// 750.
bool image_decode_to_fit(image_t& image, const buffer_t& bytes, uint32_t fit_width, uint32_t fit_height) {
  image_clear(image);
  imagecodec_scope codec;
  const bool ok = imagecodec_decode_to_fit(codec, bytes, fit_width, fit_height, image.format, image.buffer);
  if (!ok) image_clear(image);
  return ok;
}

bool image_encode(const image_t& image, buffer_t& out) {
  imagecodec_scope codec;
  // The codec refuses any format but JPEG.
  const bool ok = imagecodec_encode(codec, image.format, image.buffer, out);
  return ok;
}

}  // namespace tl
