// Any bytes as a JPEG: sniff, payload walk, header query and, for frames of a
// sensible size, a full decode. One codec serves every input, as a thread's
// codec set does, so each operation must start from a clean library state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "image/jpeg/jpegcodec.h"
#include "support.h"
#include "tl/image/exif.h"
#include "tl/image/imagecodec.h"

namespace {

// Larger frames are valid input but only cost time here.
constexpr uint64_t k_max_pixels = uint64_t(1) << 20;

tl::jpegcodec_t codec;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tlfuzz::init_runtime();
  tl::jpegcodec_init(codec);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tl;
  tlfuzz::input bytes(data, size);

  const imageformat_t sniffed = imagecodec_compute_format(bytes);
  const uint64_t payload = jpegcodec_compute_payload(codec, bytes);
  if (payload > size || (payload != 0 && sniffed != IMAGEFORMAT_JPEG)) std::abort();

  imageformat_t format = IMAGEFORMAT_Unknown;
  surface_t surface;
  surface_init(surface);
  exif_t exif;
  exif_init(exif);
  const bool queried = jpegcodec_query(codec, bytes, format, surface, exif);
  exif_term(exif);
  if (queried && uint64_t(surface.width) * surface.height <= k_max_pixels) {
    pixelbuffer_t pixels;
    pixelbuffer_init(pixels);
    if (jpegcodec_decode(codec, bytes, format, pixels)) {
      const surface_t& s = pixels.surface;
      if (s.width != surface.width || s.height != surface.height || s.format != PIXELFORMAT_RGBA_8888 ||
          pixelbuffer_num_bytes(pixels) != uint64_t(s.width) * s.height * 4)
        std::abort();
      // Every decoded byte is readable.
      volatile uint8_t last = pixelbuffer_ptr(pixels)[pixelbuffer_num_bytes(pixels) - 1];
      (void)last;
    } else if (pixelbuffer_num_bytes(pixels) != 0) {
      std::abort();  // partial pixels must never be handed on
    }
    pixelbuffer_term(pixels);
  }
  return 0;
}
