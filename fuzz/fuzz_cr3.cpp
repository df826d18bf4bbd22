// Any bytes as an ISO base media file: the box walk on its own (no "ftyp"
// needed), then the CR3 preview search, query and, for small previews, decode.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "image/cr3/bmff.h"
#include "image/cr3/cr3codec.h"
#include "support.h"
#include "tl/image/exif.h"

namespace {

constexpr uint64_t k_max_pixels = uint64_t(1) << 20;

tl::cr3codec_t codec;
tl::bmff_t walk;

// What every walk must leave behind: boxes within the nesting bound, and
// positions that only move forward and stay inside the file.
void check_boxes(const tl::bmff_t& bmff) {
  for (uint64_t i = 0; i < tl::array_size(bmff.boxes); ++i) {
    const tl::bmffbox_t& b = tl::array_get(bmff.boxes, i);
    if (b.depth < 0 || b.depth > tl::BMFF_MAX_DEPTH || b.type[4] != 0) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tlfuzz::init_runtime();
  tl::cr3codec_init(codec);
  tl::bmff_init(walk);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tl;
  tlfuzz::input bytes(data, size);

  bmff_clear(walk);
  uint64_t position = 0;
  for (;;) {
    const uint64_t before = position;
    if (!bmff_parse_box(walk, bytes, position, 0)) break;
    if (position <= before || position > size) std::abort();
  }
  check_boxes(walk);

  uint64_t offset = 0, length = 0;
  if (cr3codec_parse(codec, bytes, offset, length)) {
    if (offset > size || length > size - offset || length < 2 || data[offset] != 0xFF || data[offset + 1] != 0xD8)
      std::abort();
  }
  check_boxes(codec.bmff);

  imageformat_t format = IMAGEFORMAT_Unknown;
  surface_t surface;
  surface_init(surface);
  exif_t exif;
  exif_init(exif);
  const bool queried = cr3codec_query(codec, bytes, format, surface, exif);
  if (queried && format != IMAGEFORMAT_Raw) std::abort();
  exif_term(exif);
  if (queried && uint64_t(surface.width) * surface.height <= k_max_pixels) {
    pixelbuffer_t pixels;
    pixelbuffer_init(pixels);
    if (cr3codec_decode(codec, bytes, format, pixels) && (format != IMAGEFORMAT_Raw || !pixelbuffer_is_valid(pixels)))
      std::abort();
    pixelbuffer_term(pixels);
  }
  return 0;
}
