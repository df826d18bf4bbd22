// Any bytes through the codec dispatch: sniff, payload walk, query over the
// JPEG, RAW and CR3 codecs with the EXIF look-up, then, for frames of a
// sensible size, the decode. The thread's one codec set serves every input,
// as it does in the program, so each call must start from a clean state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "support.h"
#include "tl/image/exif.h"
#include "tl/image/imagecodec.h"

namespace {

// The name tables leave out the Unknown value.
bool known_or_unknown(tl::imageformat_t f) { return f == tl::IMAGEFORMAT_Unknown || tl::imageformat_is_valid(f); }
bool known_or_unknown(tl::orientation_t o) { return o == tl::ORIENTATION_Unknown || tl::orientation_is_valid(o); }

// Larger frames are valid input but only cost time here. A RAW file's query
// gives the sensor's size, which bounds its preview too in any real file.
constexpr uint64_t k_max_pixels = uint64_t(1) << 20;

tl::imagecodec_t codec;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tlfuzz::init_runtime();
  tl::imagecodec_init(codec);
  if (!tl::imagecodec_is_valid(codec)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tl;
  tlfuzz::input bytes(data, size);

  const imageformat_t sniffed = imagecodec_compute_format(codec, bytes);
  if (!known_or_unknown(sniffed)) std::abort();
  const uint64_t payload = imagecodec_compute_payload(codec, bytes);
  if (payload > size || (payload != 0 && sniffed != IMAGEFORMAT_JPEG)) std::abort();

  imageformat_t queried_format = IMAGEFORMAT_Unknown;
  surface_t surface;
  surface_init(surface);
  exif_t exif;
  exif_init(exif);
  const bool queried = imagecodec_query(codec, bytes, queried_format, surface, exif);
  exif_term(exif);
  if (queried) {
    if (queried_format != IMAGEFORMAT_JPEG && queried_format != IMAGEFORMAT_Raw) std::abort();
    if (!known_or_unknown(surface.orientation)) std::abort();
  } else if (queried_format != IMAGEFORMAT_Unknown || surface_is_valid(surface)) {
    std::abort();  // nothing half-read is handed on
  }

  if (queried && uint64_t(surface.width) * surface.height <= k_max_pixels) {
    imageformat_t format = IMAGEFORMAT_Unknown;
    pixelbuffer_t pixels;
    pixelbuffer_init(pixels);
    if (imagecodec_decode(codec, bytes, format, pixels)) {
      const surface_t& s = pixels.surface;
      if ((format != IMAGEFORMAT_JPEG && format != IMAGEFORMAT_Raw) || s.format != PIXELFORMAT_RGBA_8888 ||
          s.width == 0 || s.height == 0 || pixelbuffer_num_bytes(pixels) != uint64_t(s.width) * s.height * 4 ||
          !known_or_unknown(s.orientation))
        std::abort();
      // The JPEG codec decodes what it queried.
      if (format == IMAGEFORMAT_JPEG &&
          (queried_format != IMAGEFORMAT_JPEG || s.width != surface.width || s.height != surface.height))
        std::abort();
      // Every decoded byte is readable.
      volatile uint8_t last = pixelbuffer_ptr(pixels)[pixelbuffer_num_bytes(pixels) - 1];
      (void)last;
    } else if (pixelbuffer_num_bytes(pixels) != 0 || format != IMAGEFORMAT_Unknown) {
      std::abort();  // partial pixels must never be handed on
    }
    pixelbuffer_term(pixels);
  }
  return 0;
}
