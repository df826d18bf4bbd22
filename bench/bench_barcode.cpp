// Barcode scanning of a live-view frame (1024 × 680) and of a 24 MP photo
// (6000 × 4000), with a code in the picture (QR, Code 128) and without (noise).
//
// Scanner: the whole scan of an RGBA image as the capture path runs it (grey
// conversion, both engines, halving on a miss), one scanner kept across
// frames. Zbar / Zxing: each engine once on the full-size grey frame, against
// the same library call made directly with the same settings (ZbarBare /
// ZxingBare); "found" is the engine's share of finds.
// A miss is the expensive case: every level is read by both engines.
//
// [SECTION] Whole scan
// [SECTION] Engines against their libraries
#include <benchmark/benchmark.h>

// zbar's C++ classes first: zxing-cpp's error macros share their names.
// clang-format off
#include <zbar.h>
// clang-format on

#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/MultiFormatWriter.h>
#include <ZXing/ReadBarcode.h>

#include <cstdint>
#include <string>

#include "barcode/zbarscanner.h"
#include "barcode/zxingscanner.h"
#include "support.h"
#include "tl/core/log.h"
#include "tl/core/runtime.h"
#include "tl/image/barcodescanner.h"
#include "tl/image/image.h"
#include "tl/image/pixelengine.h"

using namespace tl;

namespace {

struct framesize_t {
  uint32_t width, height;
  const char* name;
};
const framesize_t k_frames[] = {{1024, 680, "live view 1024x680"}, {6000, 4000, "photo 6000x4000"}};

enum content_t { CONTENT_QR, CONTENT_Code128, CONTENT_Noise, NUM_CONTENTS };
const char* const k_content_names[] = {"QR hit", "Code128 hit", "noise miss"};

uint32_t xorshift(uint32_t& s) {
  s ^= s << 13, s ^= s >> 17, s ^= s << 5;
  return s;
}

// One frame: the RGBA image the camera path would hand over, and its grey copy.
struct frame_t {
  image_t image;
  pixelbuffer_t grey;
  bool ok = false;

  frame_t(const framesize_t& size, content_t content) {
    image_init(image);
    pixelbuffer_init(grey);
    const uint32_t w = size.width, h = size.height;
    pixelbuffer_t rgba;
    pixelbuffer_init(rgba);
    uint64_t stride = 0;
    uint8_t* p = nullptr;
    if (!pixelbuffer_alloc(rgba, w, h, PIXELFORMAT_RGBA_8888, ORIENTATION_None) ||
        !pixelbuffer_lock(rgba, nullptr, stride, p)) {
      pixelbuffer_term(rgba);
      return;
    }
    // A soft gradient with sensor-like noise; pure noise for the miss.
    uint32_t seed = 88172645u;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const uint32_t r = xorshift(seed);
        const int base =
            content == CONTENT_Noise ? int(r & 255) : 96 + int(x * 64 / w) + int(y * 32 / h) + int(r & 15) - 8;
        uint8_t* d = p + stride * y + 4 * x;
        d[0] = d[1] = d[2] = uint8_t(base);
        d[3] = 255;
      }
    if (content != CONTENT_Noise) draw_code(content, w, h, p, stride);
    pixelbuffer_unlock(rgba);
    image_set(image, IMAGEFORMAT_Unknown, rgba);
    pixelbuffer_term(rgba);

    pixelengine_t engine;
    pixelengine_init(engine);
    ok = pixelbuffer_alloc(grey, w, h, PIXELFORMAT_L_8, ORIENTATION_None) &&
         pixelengine_blit(engine, image_buffer(image), grey, FILTERMODE_Bilinear);
    pixelengine_term(engine);
  }
  ~frame_t() {
    pixelbuffer_term(grey);
    image_term(image);
  }

  // The code in the middle, its quiet zone white, about a third of the
  // frame's short side high (a QR) or half its width wide (a Code 128).
  static void draw_code(content_t content, uint32_t w, uint32_t h, uint8_t* p, uint64_t stride) {
    const bool qr = content == CONTENT_QR;
    ZXing::MultiFormatWriter writer(qr ? ZXing::BarcodeFormat::QRCode : ZXing::BarcodeFormat::Code128);
    writer.setMargin(qr ? 4 : 20);
    writer.setEncoding(ZXing::CharacterSet::UTF8);
    const int cw = qr ? int(h / 3) : int(w / 2);
    const int ch = qr ? int(h / 3) : int(h / 5);
    const ZXing::BitMatrix m = writer.encode(qr ? L"VISTREL-QR-000123" : L"CODE128-000123", cw, ch);
    const uint32_t mw = uint32_t(m.width()), mh = uint32_t(m.height());
    if (mw > w || mh > h) return;
    const uint32_t left = (w - mw) / 2, top = (h - mh) / 2;
    for (uint32_t y = 0; y < mh; ++y)
      for (uint32_t x = 0; x < mw; ++x) {
        uint8_t* d = p + stride * (top + y) + 4 * (left + x);
        d[0] = d[1] = d[2] = m.get(int(x), int(y)) ? 24 : 232;
      }
  }
};

// Made on first use, freed in main before the runtime goes down.
frame_t* g_frames[2][NUM_CONTENTS] = {};

frame_t* frame(benchmark::State& state) {
  const int f = int(state.range(0)), c = int(state.range(1));
  frame_t*& slot = g_frames[f][c];
  if (!slot) slot = new frame_t(k_frames[f], content_t(c));
  state.SetLabel(std::string(k_frames[f].name) + " " + k_content_names[c]);
  if (!slot->ok) {
    state.SkipWithError("frame not made");
    return nullptr;
  }
  return slot;
}

// The whole scan must find a drawn code every time and never one in noise;
// anything else makes its figure meaningless.
bool expect(benchmark::State& state, bool found) {
  const bool hit = state.range(1) != CONTENT_Noise;
  if (found == hit) return true;
  state.SkipWithError(hit ? "code not found" : "code found in noise");
  return false;
}

// A single engine may miss what the other reads: its share of finds is shown.
struct finds_t {
  benchmark::State& state;
  int64_t n = 0;
  explicit finds_t(benchmark::State& s) : state(s) {}
  ~finds_t() { state.counters["found"] = benchmark::Counter(double(n), benchmark::Counter::kAvgIterations); }
};

// ---- [SECTION] Whole scan -----------------------------------------------------------------------

void BM_Scanner(benchmark::State& state) {
  frame_t* f = frame(state);
  if (!f) return;
  barcodescanner_t scanner;
  barcodescanner_init(scanner);
  string_t text;
  string_init(text);
  for (auto _ : state)
    if (!expect(state, barcodescanner_scan(scanner, f->image, text))) break;
  string_term(text);
  barcodescanner_term(scanner);
}

// ---- [SECTION] Engines against their libraries --------------------------------------------------

void BM_Zbar(benchmark::State& state) {
  frame_t* f = frame(state);
  if (!f) return;
  zbarscanner_t engine;
  zbarscanner_init(engine);
  string_t text;
  string_init(text);
  finds_t finds(state);
  for (auto _ : state) finds.n += zbarscanner_scan(engine, f->grey, text);
  string_term(text);
  zbarscanner_term(engine);
}

// The engine's calls without its checks, timing and text handling.
void BM_ZbarBare(benchmark::State& state) {
  frame_t* f = frame(state);
  if (!f) return;
  const surface_t& s = pixelbuffer_surface(f->grey);
  finds_t finds(state);
  for (auto _ : state) {
    zbar::zbar_image_scanner_t* scanner = zbar::zbar_image_scanner_create();
    zbar::zbar_image_t* image = zbar::zbar_image_create();
    zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 1);
    zbar::zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar::zbar_image_set_size(image, s.width, s.height);
    zbar::zbar_image_set_data(image, pixelbuffer_ptr(f->grey),
                              static_cast<unsigned long>(pixelbuffer_num_bytes(f->grey)), nullptr);
    const bool found = zbar::zbar_scan_image(scanner, image) > 0;
    zbar::zbar_image_destroy(image);
    zbar::zbar_image_scanner_destroy(scanner);
    finds.n += found;
  }
}

void BM_Zxing(benchmark::State& state) {
  frame_t* f = frame(state);
  if (!f) return;
  zxingscanner_t engine;
  zxingscanner_init(engine);
  string_t text;
  string_init(text);
  finds_t finds(state);
  for (auto _ : state) finds.n += zxingscanner_scan(engine, f->grey, text);
  string_term(text);
  zxingscanner_term(engine);
}

void BM_ZxingBare(benchmark::State& state) {
  frame_t* f = frame(state);
  if (!f) return;
  const surface_t& s = pixelbuffer_surface(f->grey);
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::None);
  hints.setBinarizer(ZXing::Binarizer::LocalAverage);
  hints.setIsPure(false);
  hints.setTryHarder(true);
  hints.setTryRotate(true);
  hints.setTryDownscale(false);
  const ZXing::ImageView view(pixelbuffer_ptr(f->grey), int(s.width), int(s.height), ZXing::ImageFormat::Lum,
                              int(pixelbuffer_stride(f->grey)));
  finds_t finds(state);
  for (auto _ : state) {
    try {
      finds.n += ZXing::ReadBarcode(view, hints).isValid();
    } catch (...) {
      state.SkipWithError("zxing threw");
      break;
    }
  }
}

void frame_args(benchmark::internal::Benchmark* b) {
  b->ArgsProduct({{0, 1}, {CONTENT_QR, CONTENT_Code128, CONTENT_Noise}})->ArgNames({"frame", "code"});
  b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_Scanner)->Apply(frame_args);
BENCHMARK(BM_Zbar)->Apply(frame_args);
BENCHMARK(BM_ZbarBare)->Apply(frame_args);
BENCHMARK(BM_Zxing)->Apply(frame_args);
BENCHMARK(BM_ZxingBare)->Apply(frame_args);

void free_frames() {
  for (auto& row : g_frames)
    for (frame_t*& f : row) {
      delete f;
      f = nullptr;
    }
}
TL_BENCH_TEARDOWN(free_frames);

TL_BENCH_RATIO("zbar_wrapper_live_qr", "BM_Zbar/frame:0/code:0", "BM_ZbarBare/frame:0/code:0", 1.1);
TL_BENCH_RATIO("zxing_wrapper_live_qr", "BM_Zxing/frame:0/code:0", "BM_ZxingBare/frame:0/code:0", 1.1);
TL_BENCH_RATIO("zbar_over_zxing_photo_noise", "BM_ZbarBare/frame:1/code:2", "BM_ZxingBare/frame:1/code:2");
