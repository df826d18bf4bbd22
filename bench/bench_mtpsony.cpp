// The Sony Alpha hook set's hot paths against the scripted Sony camera.
//
// Live view: one frame through download_liveview, with the JPEG at the
// offset found before, and with a JPEG that moves between two places near the
// end of the search window, so every frame runs the whole search. The
// baseline is the same frame read through the same callbacks and its JPEG
// copied out. "frames_per_s" is what one camera thread could show if the CPU
// time were all it spent.
//
// The values block: one read of a 200-entry block as a poll makes it, with
// nothing changed and with every value changed, against the same bytes
// handed over by the same transport callback without being parsed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "mtpbench.h"
#include "sonycamera.h"
#include "support.h"
#include "tl/mtp/mtpcontext.h"
#include "tl/mtp/mtpsony.h"

namespace {

using mtpbench::bytes;
using mtpbench::canned;
using mtpbench::canned_read;
using mtpbench::frames;

bytes jpeg640() { return mtpbench::jpeg(640, 480); }

bytes behind(size_t header, const bytes& image) {
  bytes out(header, 0);
  out.insert(out.end(), image.begin(), image.end());
  return out;
}

constexpr int k_block_entries = 200;
constexpr uint16_t k_first_extra = 0xD300;

uint32_t entries(const bytes& block) {
  return block.size() < 4 ? 0 : uint32_t(block[0] | block[1] << 8 | block[2] << 16 | uint32_t(block[3]) << 24);
}

struct unit_t : mtpbench::unit_t<ptptest::sonycamera> {
  ptptest::sonycamera& sony = camera;
  bool ready = false;

  // A body with its own properties, filled up to `total` block entries with
  // eight-value enumerations.
  explicit unit_t(uint32_t total = 0) : mtpbench::unit_t<ptptest::sonycamera>("ILCE-7M3", uint16_t(300)) {
    sony.set_value(0xD218, 101);
    for (uint16_t code = k_first_extra; entries(sony.block()) < total; ++code) sony.add(mtpbench::eight_values(code));
    ready = setup() && connect();
    if (ready) cycle();
  }
  // The block as it is, and with every added value moved on by one.
  void two_blocks(bytes& a, bytes& b) {
    a = sony.block();
    const uint32_t n = entries(a);
    for (uint16_t code = k_first_extra; code < k_first_extra + n; ++code) {
      sony.set_value(code, (sony.value(code).i + 1) % 8);
    }
    b = sony.block();
  }
};

void BM_LiveviewKnownOffset(benchmark::State& state) {
  unit_t u;
  u.sony.set_liveview(behind(136, jpeg640()));
  if (!u.ready || !tl::mtpdevice_sony_enable_liveview(u.device, true)) {
    state.SkipWithError("set-up failed");
    return;
  }
  tl::mtpdevice_sony_download_liveview(u.device);
  for (auto _ : state) tl::mtpdevice_sony_download_liveview(u.device);
  if (u.device.sony.liveview_offset != 136) state.SkipWithError("JPEG not found");
  frames(state);
}

void BM_LiveviewMovedJpeg(benchmark::State& state) {
  unit_t u;
  const bytes image = jpeg640();
  const bytes a = behind(4900, image), b = behind(4990, image);
  if (!u.ready || !tl::mtpdevice_sony_enable_liveview(u.device, true)) {
    state.SkipWithError("set-up failed");
    return;
  }
  bool flip = false;
  for (auto _ : state) {
    state.PauseTiming();
    u.sony.set_liveview((flip = !flip) ? a : b);
    state.ResumeTiming();
    tl::mtpdevice_sony_download_liveview(u.device);
  }
  if (u.device.sony.liveview_offset < 4900) state.SkipWithError("JPEG not found");
  frames(state);
}

// The same frame read through the callbacks, its JPEG copied out.
void BM_LiveviewReadAndCopy(benchmark::State& state) {
  ptptest::responder camera;
  camera.set_keep_calls(false);
  ptptest::sonycamera sony(camera, "ILCE-7M3", 300);
  const bytes image = jpeg640();
  sony.set_liveview(behind(136, image));
  tl::mtpcontext_scope context;
  tl::mtpbuffer_t& buf = tl::mtpcontext_buffer(context);
  const uint32_t handle = ptptest::SONY_LIVEVIEW_HANDLE;
  bytes shown;
  for (auto _ : state) {
    ptptest::read(tl::MTPPROTOCOL_SonyAlpha, tl::MTPCOMMAND_GetObject, &handle, 1, buf, &camera);
    const uint64_t size = tl::mtpbuffer_num_bytes(buf);
    if (size > 136) shown.assign(tl::mtpbuffer_ptr(buf) + 136, tl::mtpbuffer_ptr(buf) + size);
    benchmark::DoNotOptimize(shown.data());
  }
  if (shown != image) state.SkipWithError("frame not read");
  frames(state);
}

// The 200-entry block as one poll reads it, alternating between two states
// when `changed`. The device parses it; the baseline only receives it.
void block(benchmark::State& state, bool device) {
  unit_t u(k_block_entries);
  bytes a, b;
  u.two_blocks(a, b);
  if (!u.ready || entries(a) != uint32_t(k_block_entries)) {
    state.SkipWithError("set-up failed");
    return;
  }
  const bool changed = state.range(0) != 0;
  // The block read is served from these bytes, every other operation by the
  // scripted camera.
  u.device.read = canned_read;
  canned().command = tl::MTPCOMMAND_SonyAlpha_GetDevicePropValues;
  canned().answer = &a;
  tl::mtpdevice_sony_read_devicepropvalues(u.device);
  tl::mtpcontext_scope context;
  tl::mtpbuffer_t& buf = tl::mtpcontext_buffer(context);
  bool flip = false;
  for (auto _ : state) {
    flip = changed && !flip;
    canned().answer = flip ? &b : &a;
    if (device) {
      benchmark::DoNotOptimize(tl::mtpdevice_sony_read_devicepropvalues(u.device));
    } else {
      benchmark::DoNotOptimize(canned_read(tl::MTPPROTOCOL_SonyAlpha, tl::MTPCOMMAND_SonyAlpha_GetDevicePropValues,
                                           nullptr, 0, buf, &u.responder));
    }
  }
  canned().answer = nullptr;
  state.SetItemsProcessed(int64_t(state.iterations()) * k_block_entries);
}

void BM_Block200(benchmark::State& state) { block(state, true); }
void BM_Block200TrafficOnly(benchmark::State& state) { block(state, false); }

}  // namespace

BENCHMARK(BM_LiveviewKnownOffset);
BENCHMARK(BM_LiveviewMovedJpeg);
BENCHMARK(BM_LiveviewReadAndCopy);
BENCHMARK(BM_Block200)->Arg(0)->Arg(1);
BENCHMARK(BM_Block200TrafficOnly)->Arg(0)->Arg(1);

TL_BENCH_RATIO("sony_liveview_known_offset", "BM_LiveviewKnownOffset", "BM_LiveviewReadAndCopy");
TL_BENCH_RATIO("sony_liveview_moved_jpeg", "BM_LiveviewMovedJpeg", "BM_LiveviewReadAndCopy");
TL_BENCH_RATIO("sony_block200_unchanged", "BM_Block200/0", "BM_Block200TrafficOnly/0");
TL_BENCH_RATIO("sony_block200_changed", "BM_Block200/1", "BM_Block200TrafficOnly/1");
