// Resizing through the pixel engine against cv::resize called directly on the
// same pixels: the engine's cost over OpenCV is its checks and the wrapping of
// both buffers in matrix headers. The CPU conversion runs against a plain copy.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "support.h"
#include "tl/core/runtime.h"
#include "tl/image/pixelengine.h"

using namespace tl;

namespace {

// A source photo-like buffer and an allocated destination.
struct fixture {
  pixelbuffer_t src;
  pixelbuffer_t dst;
  pixelengine_t engine;

  fixture(uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh, pixelformat_t sf, pixelformat_t df) {
    pixelbuffer_init(src);
    pixelbuffer_init(dst);
    pixelengine_init(engine);
    pixelbuffer_alloc(src, sw, sh, sf, ORIENTATION_None);
    uint64_t stride = 0;
    uint8_t* p = nullptr;
    if (pixelbuffer_lock(src, nullptr, stride, p)) {
      uint64_t n = pixelbuffer_size(sw, sh, sf);
      for (uint64_t i = 0; i < n; ++i) p[i] = uint8_t((i * 2654435761u) >> 24);
      pixelbuffer_unlock(src);
    }
    pixelbuffer_alloc(dst, dw, dh, df, ORIENTATION_None);
  }
  ~fixture() {
    pixelengine_term(engine);
    pixelbuffer_term(dst);
    pixelbuffer_term(src);
  }
};

const filtermode_t k_filters[] = {FILTERMODE_Nearest, FILTERMODE_Bilinear, FILTERMODE_Lanczos, FILTERMODE_Adaptive};
const int k_interpolation[] = {cv::INTER_NEAREST, cv::INTER_LINEAR, cv::INTER_LANCZOS4, cv::INTER_AREA};

// A 6000 × 4000 photo to a quarter of its size, as the thumbnail pyramid's first level.
constexpr uint32_t SW = 6000, SH = 4000, DW = 1500, DH = 1000;

void BM_EngineResize(benchmark::State& state) {
  fixture f(SW, SH, DW, DH, PIXELFORMAT_RGBA_8888, PIXELFORMAT_RGBA_8888);
  filtermode_t filter = k_filters[state.range(0)];
  for (auto _ : state) {
    bool ok = pixelengine_blit(f.engine, f.src, f.dst, filter);
    benchmark::DoNotOptimize(ok);
    if (!ok) state.SkipWithError("blit failed");
  }
  state.SetLabel(std::string(string_cstr(filtermode_to_str(filter))));
}

void BM_OpenCVResize(benchmark::State& state) {
  fixture f(SW, SH, DW, DH, PIXELFORMAT_RGBA_8888, PIXELFORMAT_RGBA_8888);
  uint64_t stride = 0;
  uint8_t* dp = nullptr;
  pixelbuffer_lock(f.dst, nullptr, stride, dp);
  cv::Mat s(int(SH), int(SW), CV_8UC4, const_cast<uint8_t*>(pixelbuffer_ptr(f.src)));
  cv::Mat d(int(DH), int(DW), CV_8UC4, dp);
  int interpolation = k_interpolation[state.range(0)];
  for (auto _ : state) {
    cv::resize(s, d, d.size(), 0, 0, interpolation);
    benchmark::DoNotOptimize(d.data);
  }
  pixelbuffer_unlock(f.dst);
  state.SetLabel(std::string(string_cstr(filtermode_to_str(k_filters[state.range(0)]))));
}

// Grey conversion at equal size, as the barcode scanner does, against a plain copy of the source bytes.
void BM_EngineConvertToGrey(benchmark::State& state) {
  fixture f(SW, SH, SW, SH, PIXELFORMAT_RGBA_8888, PIXELFORMAT_L_8);
  for (auto _ : state) {
    bool ok = pixelengine_blit(f.engine, f.src, f.dst, FILTERMODE_Bilinear);
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(SW) * SH * 4);
}

void BM_MemcpyBaseline(benchmark::State& state) {
  std::vector<uint8_t> a(size_t(SW) * SH * 4, 1), b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.size()));
}

}  // namespace

BENCHMARK(BM_EngineResize)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCVResize)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineConvertToGrey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyBaseline)->Unit(benchmark::kMillisecond);

TL_BENCH_RATIO("resize_nearest", "BM_EngineResize/0", "BM_OpenCVResize/0", 1.1);
TL_BENCH_RATIO("resize_lanczos", "BM_EngineResize/2", "BM_OpenCVResize/2", 1.1);
TL_BENCH_RATIO("resize_area", "BM_EngineResize/3", "BM_OpenCVResize/3", 1.1);
