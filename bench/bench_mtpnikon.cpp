// The Nikon live view's hot path against the scripted Nikon body.
//
// One frame through download_liveview (DeviceReady, GetLiveViewImage, the
// offset check, the header and the JPEG copy) at the known offset, for a
// VGA and an XGA JPEG, and a bad frame whose JPEG lies past the search
// window, so every frame runs the whole 512-byte search and is dropped. The
// baseline is the same frame read through the same callbacks and its bytes
// copied out. "frames_per_s" is what one camera thread could show if the
// CPU time were all it spent.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "mtpbench.h"
#include "nikoncamera.h"
#include "support.h"
#include "tl/mtp/mtpcontext.h"
#include "tl/mtp/mtpnikon.h"

namespace {

using mtpbench::bytes;
using mtpbench::frames;
using mtpbench::jpeg;

// A D5300 frame: header at 8, the JPEG at `at`.
bytes frame(const bytes& image, uint32_t at) {
  ptptest::nikon_frame_t f;
  f.header_offset = 8;
  f.jpeg_offset = at;
  f.jpeg = image;
  return ptptest::nikon_liveview_frame(f);
}

// A body with live view on, sending the payload.
struct unit_t : mtpbench::unit_t<ptptest::nikoncamera> {
  bool ready = false;

  explicit unit_t(const bytes& payload) {
    camera.add_liveview();
    camera.push_frame(payload);
    ready = setup() && connect() && tl::mtpdevice_nikon_enable_liveview(device, true);
  }
};

const bytes& image_of(int64_t xga) {
  static const bytes vga = jpeg(640, 480);
  static const bytes large = jpeg(1024, 768);
  return xga ? large : vga;
}

// Arg 0 VGA, 1 XGA, at the known offset.
void BM_LiveviewKnownOffset(benchmark::State& state) {
  const bytes& image = image_of(state.range(0));
  unit_t u(frame(image, 384));
  if (!u.ready) {
    state.SkipWithError("live view not on");
    return;
  }
  const uint32_t before = u.device.camera.liveview.num_frames;
  for (auto _ : state) tl::mtpdevice_nikon_download_liveview(u.device);
  if (u.device.camera.liveview.num_frames == before || u.device.nikon.liveview_offset != 384)
    state.SkipWithError("frame not shown");
  frames(state);
}

// No JPEG in the first 512 bytes: the whole search, every frame.
void BM_LiveviewBadFrame(benchmark::State& state) {
  unit_t u(frame(image_of(0), 600));
  if (!u.ready) {
    state.SkipWithError("live view not on");
    return;
  }
  for (auto _ : state) tl::mtpdevice_nikon_download_liveview(u.device);
  if (u.device.nikon.liveview_offset != -1) state.SkipWithError("the search found a JPEG");
  frames(state);
}

// Arg 0 VGA, 1 XGA, 2 the bad frame: read through the callbacks, copied out.
void BM_LiveviewReadAndCopy(benchmark::State& state) {
  ptptest::responder camera;
  camera.set_keep_calls(false);
  ptptest::nikoncamera nikon(camera);
  nikon.add_liveview();
  const bytes payload = state.range(0) == 2 ? frame(image_of(0), 600) : frame(image_of(state.range(0)), 384);
  nikon.push_frame(payload);
  tl::mtpcontext_scope context;
  tl::mtpbuffer_t& buf = tl::mtpcontext_buffer(context);
  bytes shown;
  for (auto _ : state) {
    ptptest::execute(tl::MTPPROTOCOL_Nikon, tl::MTPCOMMAND_Nikon_DeviceReady, nullptr, 0, &camera);
    ptptest::read(tl::MTPPROTOCOL_Nikon, tl::MTPCOMMAND_Nikon_GetLiveViewImage, nullptr, 0, buf, &camera);
    const uint64_t size = tl::mtpbuffer_num_bytes(buf);
    if (size > 384) shown.assign(tl::mtpbuffer_ptr(buf) + 384, tl::mtpbuffer_ptr(buf) + size);
    benchmark::DoNotOptimize(shown.data());
  }
  if (shown.empty()) state.SkipWithError("frame not read");
  frames(state);
}

}  // namespace

BENCHMARK(BM_LiveviewKnownOffset)->Arg(0)->Arg(1);
BENCHMARK(BM_LiveviewBadFrame);
BENCHMARK(BM_LiveviewReadAndCopy)->Arg(0)->Arg(1)->Arg(2);

TL_BENCH_RATIO("nikon_liveview_vga", "BM_LiveviewKnownOffset/0", "BM_LiveviewReadAndCopy/0");
TL_BENCH_RATIO("nikon_liveview_xga", "BM_LiveviewKnownOffset/1", "BM_LiveviewReadAndCopy/1");
TL_BENCH_RATIO("nikon_liveview_bad_frame", "BM_LiveviewBadFrame", "BM_LiveviewReadAndCopy/2");
