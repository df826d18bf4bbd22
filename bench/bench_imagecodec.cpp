// A 24 MP JPEG through the codec dispatch against libjpeg-turbo called
// directly on the same bytes, both to RGBA, and the encode of the same pixels
// at quality 92 against a bare libjpeg-turbo encode. The dispatch's cost over
// the library is the sniff, the EXIF look-up after the decode and its checks;
// the aim is within 10% of the bare call. Read the ratios, not the times.
//
// "Reuse" decodes into one pixel buffer kept across iterations (and filled
// once before the timing), as a thread that keeps its buffer does; "Fresh"
// gives every decode new memory, so both sides pay for the page faults of
// 96 MB.
//
// [SECTION] Decode
// [SECTION] Encode
#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <cstdlib>
#include <memory>
#include <string>

#include <jpeglib.h>

#include "support.h"
#include "tl/core/runtime.h"
#include "tl/image/imagecodec.h"

using namespace tl;

namespace {

constexpr uint32_t W = 6000, H = 4000;

// A gradient with per-pixel noise: at quality 92 it compresses to about the
// size of a camera JPEG, so the entropy coder carries a photo's load.
struct photo_t {
  pixelbuffer_t pixels;
  buffer_t jpeg;
  bool ok = false;

  photo_t() {
    pixelbuffer_init(pixels);
    buffer_init(jpeg);
    if (!pixelbuffer_alloc(pixels, W, H, PIXELFORMAT_RGBA_8888, ORIENTATION_None)) return;
    uint64_t stride = 0;
    uint8_t* p = nullptr;
    if (!pixelbuffer_lock(pixels, nullptr, stride, p)) return;
    uint32_t seed = 2463534242u;
    for (uint32_t y = 0; y < H; ++y) {
      uint8_t* row = p + stride * y;
      for (uint32_t x = 0; x < W; ++x) {
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        const int noise = int(seed & 31) - 16;
        const int r = int(x * 255 / W) + noise;
        const int g = int(y * 255 / H) + noise / 2;
        const int b = int((x + y) * 255 / (W + H)) - noise;
        row[4 * x + 0] = uint8_t(r < 0 ? 0 : r > 255 ? 255 : r);
        row[4 * x + 1] = uint8_t(g < 0 ? 0 : g > 255 ? 255 : g);
        row[4 * x + 2] = uint8_t(b < 0 ? 0 : b > 255 ? 255 : b);
        row[4 * x + 3] = 255;
      }
    }
    pixelbuffer_unlock(pixels);
    imagecodec_t codec;
    imagecodec_init(codec);
    ok = imagecodec_encode(codec, IMAGEFORMAT_JPEG, pixels, jpeg);
    imagecodec_term(codec);
  }
  ~photo_t() {
    buffer_term(jpeg);
    pixelbuffer_term(pixels);
  }
};

// Made in main between the runtime's init and term.
photo_t* g_photo = nullptr;
photo_t& photo() { return *g_photo; }

// The bare library's error path: jump out, never return into it. The
// functions that arm the jump hold only plain locals.
struct bare_error_t {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

void bare_error_exit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<bare_error_t*>(cinfo->err)->jump, 1); }

bool bare_decode(jpeg_decompress_struct& d, bare_error_t& err, const buffer_t& bytes, uint8_t* out) {
  if (setjmp(err.jump) != 0) {
    jpeg_abort_decompress(&d);
    return false;
  }
  jpeg_mem_src(&d, buffer_ptr(bytes), static_cast<unsigned long>(buffer_num_bytes(bytes)));
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&d);
  if (d.output_width != W || d.output_height != H) {
    jpeg_abort_decompress(&d);
    return false;
  }
  const size_t stride = size_t(d.output_width) * 4;
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = out + stride * d.output_scanline;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  return true;
}

bool bare_encode(jpeg_compress_struct& c, bare_error_t& err, const pixelbuffer_t& pixels, unsigned char** mem,
                 unsigned long* mem_size) {
  if (setjmp(err.jump) != 0) {
    jpeg_abort_compress(&c);
    return false;
  }
  jpeg_mem_dest(&c, mem, mem_size);
  c.image_width = pixels.surface.width;
  c.image_height = pixels.surface.height;
  c.input_components = 4;
  c.in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 92, TRUE);
  jpeg_start_compress(&c, TRUE);
  const uint8_t* p = pixelbuffer_ptr(pixels);
  const size_t stride = size_t(pixelbuffer_stride(pixels));
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(p + stride * c.next_scanline);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  return true;
}

// ---- [SECTION] Decode ---------------------------------------------------------------------------

void BM_ImageCodecDecode(benchmark::State& state, bool fresh) {
  photo_t& ph = photo();
  if (!ph.ok) return state.SkipWithError("no test JPEG");
  imagecodec_t codec;
  imagecodec_init(codec);
  pixelbuffer_t kept;
  pixelbuffer_init(kept);
  // The kept buffer gets its memory before the timing starts.
  imageformat_t warm = IMAGEFORMAT_Unknown;
  if (!fresh && !imagecodec_decode(codec, ph.jpeg, warm, kept)) state.SkipWithError("decode failed");
  for (auto _ : state) {
    imageformat_t format = IMAGEFORMAT_Unknown;
    bool ok = false;
    if (fresh) {
      pixelbuffer_t pixels;
      pixelbuffer_init(pixels);
      ok = imagecodec_decode(codec, ph.jpeg, format, pixels);
      benchmark::DoNotOptimize(pixelbuffer_ptr(pixels));
      pixelbuffer_term(pixels);
    } else {
      ok = imagecodec_decode(codec, ph.jpeg, format, kept);
      benchmark::DoNotOptimize(pixelbuffer_ptr(kept));
    }
    if (!ok) {
      state.SkipWithError("decode failed");
      break;
    }
  }
  pixelbuffer_term(kept);
  imagecodec_term(codec);
  state.SetItemsProcessed(int64_t(state.iterations()) * W * H);
  state.SetLabel(std::to_string(buffer_num_bytes(ph.jpeg) >> 10) + " KiB");
}

void BM_LibjpegDecode(benchmark::State& state, bool fresh) {
  photo_t& ph = photo();
  if (!ph.ok) return state.SkipWithError("no test JPEG");
  jpeg_decompress_struct d;
  bare_error_t err;
  d.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = bare_error_exit;
  jpeg_create_decompress(&d);
  const size_t size = size_t(W) * H * 4;
  std::unique_ptr<uint8_t[]> kept(new uint8_t[size]);
  if (!fresh && !bare_decode(d, err, ph.jpeg, kept.get())) state.SkipWithError("libjpeg decode failed");
  for (auto _ : state) {
    std::unique_ptr<uint8_t[]> own(fresh ? new uint8_t[size] : nullptr);
    uint8_t* out = fresh ? own.get() : kept.get();
    if (!bare_decode(d, err, ph.jpeg, out)) {
      state.SkipWithError("libjpeg decode failed");
      break;
    }
    benchmark::DoNotOptimize(out);
  }
  jpeg_destroy_decompress(&d);
  state.SetItemsProcessed(int64_t(state.iterations()) * W * H);
}

// ---- [SECTION] Encode ---------------------------------------------------------------------------

void BM_ImageCodecEncode(benchmark::State& state) {
  photo_t& ph = photo();
  if (!ph.ok) return state.SkipWithError("no test image");
  imagecodec_t codec;
  imagecodec_init(codec);
  buffer_t out;
  buffer_init(out);
  for (auto _ : state) {
    if (!imagecodec_encode(codec, IMAGEFORMAT_JPEG, ph.pixels, out)) {
      state.SkipWithError("encode failed");
      break;
    }
    benchmark::DoNotOptimize(buffer_ptr(out));
  }
  state.SetLabel(std::to_string(buffer_num_bytes(out) >> 10) + " KiB");
  buffer_term(out);
  imagecodec_term(codec);
  state.SetItemsProcessed(int64_t(state.iterations()) * W * H);
}

void BM_LibjpegEncode(benchmark::State& state) {
  photo_t& ph = photo();
  if (!ph.ok) return state.SkipWithError("no test image");
  jpeg_compress_struct c;
  bare_error_t err;
  c.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = bare_error_exit;
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long mem_size = 0;
  for (auto _ : state) {
    // Each encode starts from an empty destination, as ours does.
    std::free(mem);
    mem = nullptr;
    mem_size = 0;
    if (!bare_encode(c, err, ph.pixels, &mem, &mem_size)) {
      state.SkipWithError("libjpeg encode failed");
      break;
    }
    benchmark::DoNotOptimize(mem);
  }
  state.SetLabel(std::to_string(mem_size >> 10) + " KiB");
  jpeg_destroy_compress(&c);
  std::free(mem);
  state.SetItemsProcessed(int64_t(state.iterations()) * W * H);
}

}  // namespace

BENCHMARK_CAPTURE(BM_ImageCodecDecode, Reuse, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibjpegDecode, Reuse, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImageCodecDecode, Fresh, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibjpegDecode, Fresh, true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageCodecEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegEncode)->Unit(benchmark::kMillisecond);

void make_photo() { g_photo = new photo_t; }
void free_photo() {
  delete g_photo;
  g_photo = nullptr;
}
TL_BENCH_SETUP(make_photo);
TL_BENCH_TEARDOWN(free_photo);

TL_BENCH_RATIO("decode_reuse", "BM_ImageCodecDecode/Reuse", "BM_LibjpegDecode/Reuse", 1.1);
TL_BENCH_RATIO("decode_fresh", "BM_ImageCodecDecode/Fresh", "BM_LibjpegDecode/Fresh", 1.1);
TL_BENCH_RATIO("encode", "BM_ImageCodecEncode", "BM_LibjpegEncode", 1.1);
