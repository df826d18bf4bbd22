// The Sony UMC-R10C hook set's hot paths against the scripted UMC camera.
//
// Live view: one 64 KiB frame through download_liveview, against the same
// object read through the same callbacks and its frame copied out.
// "frames_per_s" is what one camera thread could show if the CPU time were
// all it spent.
//
// The all-properties read: one 200-entry answer as every poll reads it, with
// nothing changed and with every value changed, against the same bytes
// handed over by the same transport callback without being parsed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "mtpbench.h"
#include "support.h"
#include "tl/mtp/mtpcontext.h"
#include "tl/mtp/mtpumc.h"
#include "umccamera.h"

namespace {

using mtpbench::bytes;
using mtpbench::canned;
using mtpbench::canned_read;
using mtpbench::frames;

constexpr uint32_t k_frame_offset = 8;
constexpr uint32_t k_frame_bytes = 64 * 1024;
constexpr uint64_t k_entries = 200;
constexpr uint16_t k_first_extra = 0xD700;

bytes liveview_object() {
  bytes out;
  for (uint32_t v : {k_frame_offset, k_frame_bytes})
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  for (uint32_t i = 0; i < k_frame_bytes; ++i) out.push_back(uint8_t(i * 13 + 1));
  return out;
}

uint64_t entries(const bytes& answer) {
  uint64_t n = 0;
  for (int i = 0; i < 8 && size_t(i) < answer.size(); ++i) n |= uint64_t(answer[size_t(i)]) << (8 * i);
  return n;
}

// The added codes, listed through the extended device info.
bytes extinfo(uint16_t extra) {
  bytes out;
  auto u16 = [&out](uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
  };
  auto list = [&](const std::vector<uint16_t>& codes) {
    const uint32_t n = uint32_t(codes.size());
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(n >> (8 * i)));
    for (uint16_t c : codes) u16(c);
  };
  u16(200);
  list({0x96F6, 0x96F8, 0x96FA, 0x96FD, 0x96FE});
  std::vector<uint16_t> props = {0xD6C5, 0xD6EA, 0xD6F2, 0xD6C3, 0xD6B9, 0xD6B7, 0xD6CC, 0xD6CB, 0xD6B0, 0xD6B8,
                                 0xD6F0, 0xD6CF, 0xD6C6, 0xD6EC, 0xD6CD, 0xD6E2, 0xD6F1, 0xD6E7, 0xD6BF};
  for (uint16_t c = k_first_extra; c < extra; ++c) props.push_back(c);
  list(props);
  return out;
}

struct unit_t : mtpbench::unit_t<ptptest::umccamera> {
  ptptest::umccamera& umc = camera;
  bool ready = false;

  // A body with its own properties, filled up to `total` entries with
  // eight-value enumerations.
  explicit unit_t(uint64_t total = 0) {
    uint16_t code = k_first_extra;
    for (; entries(umc.allprops()) < total; ++code) umc.add(mtpbench::eight_values(code));
    umc.set_extinfo(extinfo(code));
    ready = setup() && connect();
    if (ready) cycle();
  }
  // The answer as it is, and with every added value moved on by one.
  void two_answers(bytes& a, bytes& b) {
    a = umc.allprops();
    for (uint16_t code = k_first_extra; code < k_first_extra + k_entries; ++code)
      umc.set_value(code, (umc.value(code).i + 1) % 8);
    b = umc.allprops();
  }
};

void BM_UmcLiveview(benchmark::State& state) {
  unit_t u;
  u.umc.set_liveview(liveview_object());
  if (!u.ready || !tl::mtpdevice_umc_enable_liveview(u.device, true)) {
    state.SkipWithError("set-up failed");
    return;
  }
  const uint32_t before = u.device.camera.liveview.num_frames;
  for (auto _ : state) tl::mtpdevice_umc_download_liveview(u.device);
  if (u.device.camera.liveview.num_frames == before) state.SkipWithError("no frame shown");
  frames(state);
}

// The same object read through the callbacks, its frame copied out.
void BM_UmcLiveviewReadAndCopy(benchmark::State& state) {
  ptptest::responder camera;
  camera.set_keep_calls(false);
  ptptest::umccamera umc(camera);
  const bytes object = liveview_object();
  umc.set_liveview(object);
  tl::mtpcontext_scope context;
  tl::mtpbuffer_t& buf = tl::mtpcontext_buffer(context);
  const uint32_t handle = ptptest::UMC_LIVEVIEW_HANDLE;
  bytes shown;
  for (auto _ : state) {
    ptptest::read(tl::MTPPROTOCOL_SonyUMC, tl::MTPCOMMAND_GetObject, &handle, 1, buf, &camera);
    const uint8_t* p = tl::mtpbuffer_ptr(buf);
    if (tl::mtpbuffer_num_bytes(buf) >= k_frame_offset + k_frame_bytes)
      shown.assign(p + k_frame_offset, p + k_frame_offset + k_frame_bytes);
    benchmark::DoNotOptimize(shown.data());
  }
  if (shown.size() != k_frame_bytes) state.SkipWithError("frame not read");
  frames(state);
}

// The 200-entry answer as one poll reads it, alternating between two states
// when `changed`. The device parses it; the baseline only receives it.
void allprops(benchmark::State& state, bool device) {
  unit_t u(k_entries);
  bytes a, b;
  u.two_answers(a, b);
  if (!u.ready || entries(a) < k_entries) {
    state.SkipWithError("set-up failed");
    return;
  }
  const bool changed = state.range(0) != 0;
  // The answer is served from these bytes, every other operation by the
  // scripted camera.
  u.device.read = canned_read;
  canned().command = tl::MTPCOMMAND_SonyUMC_SDIO_GetAllExtDevicePropInfo;
  canned().answer = &a;
  tl::mtpdevice_umc_sdio_getallextdevicepropinfo(u.device);
  tl::mtpcontext_scope context;
  tl::mtpbuffer_t& buf = tl::mtpcontext_buffer(context);
  bool flip = false;
  for (auto _ : state) {
    flip = changed && !flip;
    canned().answer = flip ? &b : &a;
    if (device) {
      tl::mtpdevice_umc_sdio_getallextdevicepropinfo(u.device);
    } else {
      benchmark::DoNotOptimize(canned_read(tl::MTPPROTOCOL_SonyUMC, tl::MTPCOMMAND_SonyUMC_SDIO_GetAllExtDevicePropInfo,
                                           nullptr, 0, buf, &u.responder));
    }
  }
  canned().answer = nullptr;
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(k_entries));
}

void BM_UmcAllProps200(benchmark::State& state) { allprops(state, true); }
void BM_UmcAllProps200TrafficOnly(benchmark::State& state) { allprops(state, false); }

}  // namespace

BENCHMARK(BM_UmcLiveview);
BENCHMARK(BM_UmcLiveviewReadAndCopy);
BENCHMARK(BM_UmcAllProps200)->Arg(0)->Arg(1);
BENCHMARK(BM_UmcAllProps200TrafficOnly)->Arg(0)->Arg(1);

TL_BENCH_RATIO("umc_liveview", "BM_UmcLiveview", "BM_UmcLiveviewReadAndCopy");
TL_BENCH_RATIO("umc_allprops200_unchanged", "BM_UmcAllProps200/0", "BM_UmcAllProps200TrafficOnly/0");
TL_BENCH_RATIO("umc_allprops200_changed", "BM_UmcAllProps200/1", "BM_UmcAllProps200TrafficOnly/1");
