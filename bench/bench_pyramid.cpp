// The thumbnail pyramid of a 24 MP photo (6000 × 4000) against the sum of its
// parts in the same run.
//
// Save: cachedimage_save into an empty cache folder (level 0 fitted into 4096
// with Lanczos, then halvings down to 64 × 42, each encoded, written and
// published in the resource cache). Parts: each level's resize (into a new
// buffer, as the pyramid makes it) and encode timed alone, and the file
// writes alone; PartsTotal runs every resize and encode back to back, so
// Save / PartsTotal is the pyramid's own cost on top of the work it cannot
// avoid, and Writes shows how much of the rest is the disk.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support.h"
#include "tl/core/file.h"
#include "tl/core/resource.h"
#include "tl/core/runtime.h"
#include "tl/image/cachedimage.h"
#include "tl/image/imagecodec.h"
#include "tl/image/pixelengine.h"

using namespace tl;

namespace {

constexpr uint32_t W = 6000, H = 4000;

struct level_t {
  uint32_t width, height;
  filtermode_t filter;
  pixelbuffer_t pixels;  // the level's image, made once for the parts
  buffer_t jpeg;         // and its file's bytes
};

struct photo_t {
  image_t image;
  std::vector<level_t> levels;
  std::string cache;  // a folder of this run's own
  bool ok = false;

  photo_t() {
    image_init(image);
    pixelbuffer_t pixels;
    pixelbuffer_init(pixels);
    uint64_t stride = 0;
    uint8_t* p = nullptr;
    if (!pixelbuffer_alloc(pixels, W, H, PIXELFORMAT_RGBA_8888, ORIENTATION_None) ||
        !pixelbuffer_lock(pixels, nullptr, stride, p)) {
      pixelbuffer_term(pixels);
      return;
    }
    // A gradient with per-pixel noise, so the encodes carry a photo's load.
    uint32_t seed = 2463534242u;
    for (uint32_t y = 0; y < H; ++y)
      for (uint32_t x = 0; x < W; ++x) {
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        const int noise = int(seed & 31) - 16;
        const int c[3] = {int(x * 255 / W) + noise, int(y * 255 / H) + noise / 2, int((x + y) * 255 / (W + H)) - noise};
        uint8_t* d = p + stride * y + 4 * x;
        for (int i = 0; i < 3; ++i) d[i] = uint8_t(c[i] < 0 ? 0 : c[i] > 255 ? 255 : c[i]);
        d[3] = 255;
      }
    pixelbuffer_unlock(pixels);
    image_set(image, IMAGEFORMAT_JPEG, pixels);
    pixelbuffer_term(pixels);

    // The pyramid's level sizes: level 0 fitted into the maximum, then halvings.
    const uint32_t m = CACHEDIMAGE_DEFAULT_MAX_SIZE;
    uint32_t w = m, h = uint32_t(float(H) * (float(m) / float(W)));
    levels.push_back(level_t{w, h, FILTERMODE_Lanczos, {}, {}});
    while (!(w <= CACHEDIMAGE_MIN_SIZE && h <= CACHEDIMAGE_MIN_SIZE) && levels.size() < CACHEDIMAGE_NUM_LEVELS) {
      w >>= 1, h >>= 1;
      levels.push_back(level_t{w, h, FILTERMODE_Bilinear, {}, {}});
    }
    imagecodec_t codec;
    imagecodec_init(codec);
    pixelengine_t engine;
    pixelengine_init(engine);
    ok = true;
    for (size_t i = 0; i < levels.size(); ++i) {
      level_t& l = levels[i];
      pixelbuffer_init(l.pixels);
      buffer_init(l.jpeg);
      const pixelbuffer_t& src = i == 0 ? image_buffer(image) : levels[i - 1].pixels;
      ok = ok && pixelbuffer_alloc(l.pixels, l.width, l.height, PIXELFORMAT_RGBA_8888, ORIENTATION_None) &&
           pixelengine_blit(engine, src, l.pixels, l.filter) &&
           imagecodec_encode(codec, IMAGEFORMAT_JPEG, l.pixels, l.jpeg);
    }
    pixelengine_term(engine);
    imagecodec_term(codec);

    char folder[] = "/tmp/tl-bench-pyramid-XXXXXX";
    if (!mkdtemp(folder)) ok = false;
    cache = folder;
  }
  ~photo_t() {
    if (!cache.empty()) {
      dirname_t d;
      dirname_init(d);
      dirname_set(d, cache.c_str());
      filesys_delete(d);
      dirname_term(d);
    }
    for (level_t& l : levels) {
      buffer_term(l.jpeg);
      pixelbuffer_term(l.pixels);
    }
    image_term(image);
  }
};

// Made in main between the runtime's init and term.
photo_t* g_photo = nullptr;

// An empty cache folder and an empty resource cache before every pyramid.
void empty_cache(const photo_t& ph, dirname_t& dir) {
  dirname_set(dir, ph.cache.c_str());
  filesys_delete(dir);
  clear_resource_cache();
}

void BM_PyramidSave(benchmark::State& state) {
  photo_t& ph = *g_photo;
  if (!ph.ok) return state.SkipWithError("no test photo");
  dirname_t dir;
  dirname_init(dir);
  string_t key;
  string_init(key);
  string_set(key, "IMG_0001");
  for (auto _ : state) {
    state.PauseTiming();
    empty_cache(ph, dir);
    state.ResumeTiming();
    cachedimage_t pyramid;
    cachedimage_init(pyramid);
    cachedimage_save(pyramid, dir, ph.image, key, CACHEDIMAGE_DEFAULT_MAX_SIZE);
    cachedimage_term(pyramid);
  }
  // The last level written proves the pyramid complete.
  filename_t last;
  filename_init(last);
  const size_t n = ph.levels.size() - 1;
  filename_setf(last, dir, "%zu/IMG_0001_%zu.jpeg", n, n);
  if (!filesys_exists(last)) state.SkipWithError("pyramid incomplete");
  filename_term(last);
  empty_cache(ph, dir);
  string_term(key);
  dirname_term(dir);
  state.SetLabel(std::to_string(ph.levels.size()) + " levels");
}

// ---- [SECTION] Parts ----------------------------------------------------------------------------

bool resize_level(pixelengine_t& engine, const photo_t& ph, size_t i) {
  const level_t& l = ph.levels[i];
  const pixelbuffer_t& src = i == 0 ? image_buffer(ph.image) : ph.levels[i - 1].pixels;
  pixelbuffer_t dst;
  pixelbuffer_init(dst);
  const bool ok = pixelbuffer_alloc(dst, l.width, l.height, PIXELFORMAT_RGBA_8888, ORIENTATION_None) &&
                  pixelengine_blit(engine, src, dst, l.filter);
  benchmark::DoNotOptimize(pixelbuffer_ptr(dst));
  pixelbuffer_term(dst);
  return ok;
}

bool encode_level(imagecodec_t& codec, const photo_t& ph, size_t i) {
  buffer_t out;
  buffer_init(out);
  const bool ok = imagecodec_encode(codec, IMAGEFORMAT_JPEG, ph.levels[i].pixels, out);
  benchmark::DoNotOptimize(buffer_ptr(out));
  buffer_term(out);
  return ok;
}

std::string level_label(const photo_t& ph, size_t i) {
  const level_t& l = ph.levels[i];
  return "level " + std::to_string(i) + " " + std::to_string(l.width) + "x" + std::to_string(l.height);
}

void BM_PyramidResize(benchmark::State& state) {
  photo_t& ph = *g_photo;
  const size_t i = size_t(state.range(0));
  if (!ph.ok || i >= ph.levels.size()) return state.SkipWithError("no such level");
  pixelengine_t engine;
  pixelengine_init(engine);
  for (auto _ : state)
    if (!resize_level(engine, ph, i)) {
      state.SkipWithError("resize failed");
      break;
    }
  pixelengine_term(engine);
  state.SetLabel(level_label(ph, i));
}

void BM_PyramidEncode(benchmark::State& state) {
  photo_t& ph = *g_photo;
  const size_t i = size_t(state.range(0));
  if (!ph.ok || i >= ph.levels.size()) return state.SkipWithError("no such level");
  imagecodec_t codec;
  imagecodec_init(codec);
  for (auto _ : state)
    if (!encode_level(codec, ph, i)) {
      state.SkipWithError("encode failed");
      break;
    }
  imagecodec_term(codec);
  state.SetLabel(level_label(ph, i));
}

void BM_PyramidPartsTotal(benchmark::State& state) {
  photo_t& ph = *g_photo;
  if (!ph.ok) return state.SkipWithError("no test photo");
  pixelengine_t engine;
  pixelengine_init(engine);
  imagecodec_t codec;
  imagecodec_init(codec);
  for (auto _ : state) {
    bool ok = true;
    for (size_t i = 0; i < ph.levels.size(); ++i) ok = resize_level(engine, ph, i) && encode_level(codec, ph, i) && ok;
    if (!ok) {
      state.SkipWithError("a part failed");
      break;
    }
  }
  imagecodec_term(codec);
  pixelengine_term(engine);
  state.SetLabel(std::to_string(ph.levels.size()) + " levels");
}

// The level files written with the plain save, into an emptied folder.
void BM_PyramidWrites(benchmark::State& state) {
  photo_t& ph = *g_photo;
  if (!ph.ok) return state.SkipWithError("no test photo");
  dirname_t dir;
  dirname_init(dir);
  filename_t fn;
  filename_init(fn);
  for (auto _ : state) {
    state.PauseTiming();
    empty_cache(ph, dir);
    state.ResumeTiming();
    for (size_t i = 0; i < ph.levels.size(); ++i) {
      filename_setf(fn, dir, "%zu/IMG_0001_%zu.jpeg", i, i);
      if (!filesys_save(fn, ph.levels[i].jpeg, FILEFLAG_CreateDir)) state.SkipWithError("write failed");
    }
  }
  empty_cache(ph, dir);
  filename_term(fn);
  dirname_term(dir);
}

}  // namespace

BENCHMARK(BM_PyramidSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PyramidPartsTotal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PyramidWrites)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PyramidResize)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PyramidEncode)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

void make_photo() { g_photo = new photo_t; }
void free_photo() {
  delete g_photo;
  g_photo = nullptr;
}
TL_BENCH_SETUP(make_photo);
TL_BENCH_TEARDOWN(free_photo);

TL_BENCH_RATIO("pyramid_over_parts", "BM_PyramidSave", "BM_PyramidPartsTotal+BM_PyramidWrites");
