// A small JPEG made by the project's codec, for the seed writers whose
// corpora carry images (seeds_image, seeds_nikon, seeds_sony).
#pragma once

#include <cstdint>
#include <vector>

#include "image/jpeg/jpegcodec.h"

namespace tlseeds {

// A w x h image of a byte ramp (each byte `step` more than the last),
// encoded; empty when the codec fails.
inline std::vector<uint8_t> jpeg(uint32_t w, uint32_t h, tl::pixelformat_t format = tl::PIXELFORMAT_RGB_888,
                                 uint8_t step = 5) {
  using namespace tl;
  pixelbuffer_t pixels;
  pixelbuffer_init(pixels);
  std::vector<uint8_t> out;
  uint64_t stride = 0;
  uint8_t* p = nullptr;
  if (pixelbuffer_alloc(pixels, w, h, format, ORIENTATION_None) && pixelbuffer_lock(pixels, nullptr, stride, p)) {
    for (uint64_t i = 0; i < stride * h; ++i) p[i] = uint8_t(i * step);
    pixelbuffer_unlock(pixels);
    jpegcodec_t codec;
    jpegcodec_init(codec);
    buffer_t b;
    buffer_init(b);
    if (jpegcodec_encode(codec, IMAGEFORMAT_JPEG, pixels, b))
      out.assign(buffer_ptr(b), buffer_ptr(b) + buffer_num_bytes(b));
    buffer_term(b);
    jpegcodec_term(codec);
  }
  pixelbuffer_term(pixels);
  return out;
}

}  // namespace tlseeds
