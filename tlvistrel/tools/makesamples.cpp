// Writes the sample photos of the simulated cameras: small JPEGs made with
// the program's own encoder, so the build needs no image files in the tree.
// Usage: vistrel4_samples <folder>
#include <cstdio>

#include "tl/core/buffer.h"
#include "tl/core/file.h"
#include "tl/core/path.h"
#include "tl/core/runtime.h"
#include "tl/image/imagecodec.h"
#include "tl/image/pixelbuffer.h"

namespace {

constexpr uint32_t WIDTH = 640;
constexpr uint32_t HEIGHT = 480;
constexpr int NUM_SAMPLES = 4;

bool write_sample(const tl::dirname_t& dir, int index) {
  tl::pixelbuffer_scope pixels;
  if (!tl::pixelbuffer_alloc(pixels, WIDTH, HEIGHT, tl::PIXELFORMAT_RGB_888, tl::ORIENTATION_None)) return false;
  uint64_t stride = 0;
  uint8_t* p = nullptr;
  if (!tl::pixelbuffer_lock(pixels, nullptr, stride, p)) return false;
  // A gradient per sample, with a band whose place tells the samples apart.
  for (uint32_t y = 0; y < HEIGHT; ++y) {
    uint8_t* row = p + y * stride;
    const bool band = (y / 40) % NUM_SAMPLES == uint32_t(index);
    for (uint32_t x = 0; x < WIDTH; ++x) {
      row[x * 3 + 0] = uint8_t(band ? 230 : (x * 255) / WIDTH);
      row[x * 3 + 1] = uint8_t((y * 255) / HEIGHT);
      row[x * 3 + 2] = uint8_t(64 * index + 32);
    }
  }
  tl::pixelbuffer_unlock(pixels);
  tl::imagecodec_scope codec;
  tl::buffer_scope out;
  if (!tl::imagecodec_encode(codec, tl::IMAGEFORMAT_JPEG, pixels, out)) return false;
  tl::filename_scope file;
  tl::filename_setf(file, dir, "sample_%d.jpg", index + 1);
  return tl::filesys_save(file.get(), out.get(), tl::FILEFLAG_SafeSave | tl::FILEFLAG_CreateDir);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  tl::init();
  int result = 0;
  {
    tl::dirname_scope dir;
    tl::dirname_set(dir, argv[1]);
    for (int i = 0; i < NUM_SAMPLES && result == 0; ++i)
      if (!write_sample(dir, i)) result = 1;
    if (result) std::fprintf(stderr, "failed to write the sample photos to %s\n", argv[1]);
  }
  tl::term();
  return result;
}
