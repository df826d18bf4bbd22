// The Canon EOS set's two hot paths against the scripted EOS body.
//
// Live view: one frame through download_liveview (the output-device check,
// GetViewFinderData answered by the body, the walk of the answer and the
// copy into the camera record) for a 256 KiB frame, against a plain copy of
// the frame's bytes. "frames_per_s" is how many frames one camera thread
// could fetch if this were all it did; USB time comes on top.
//
// Set-up: the walk of a set-up GetEvent answer describing every property of
// a body with 120 properties (a list of ten values and the value of each),
// against reading only the records' size fields of the same answer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "canoncamera.h"
#include "mtpbench.h"
#include "support.h"
#include "tl/mtp/mtpcanon.h"

namespace {

using mtpbench::load;

constexpr size_t FRAME_BYTES = 256 * 1024;
constexpr uint32_t EXTRA_PROPERTIES = 97;  // beside the body's own 23

ptptest::bytes_t frame_bytes() {
  ptptest::bytes_t b(FRAME_BYTES);
  for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 31 + 7);
  return b;
}

// An EOS body with 120 properties, set up.
struct body_t : mtpbench::unit_t<ptptest::canoncamera> {
  ptptest::canoncamera& eos = camera;
  tl::mtpdevice_t& dev = device;
  bool ok = false;
  body_t() {
    for (uint32_t i = 0; i < EXTRA_PROPERTIES; ++i) {
      std::vector<uint32_t> list;
      for (uint32_t v = 0; v < 10; ++v) list.push_back(v * 3);
      eos.set_list_u32(0xD200 + i, list, false);
      eos.set_property_u32(0xD200 + i, 3, false);
    }
    eos.set_property_u32(ptptest::CANON_EVFOutputDevice, 2, false);
    ok = setup();
  }
};

void BM_CanonLiveviewFrame(benchmark::State& state) {
  body_t body;
  if (!body.ok) {
    state.SkipWithError("set-up failed");
    return;
  }
  ptptest::canon_viewfinder answer;
  answer.zoom(1).position(100, 200).space(6000, 4000).frame(frame_bytes());
  body.eos.set_viewfinder(answer.bytes);
  tl::mtpdevice_update_liveviewstatus(body.dev, true);
  const uint32_t before = body.dev.camera.liveview.num_frames;
  for (auto _ : state) tl::mtpdevice_canon_download_liveview(body.dev);
  if (body.dev.camera.liveview.num_frames - before != uint32_t(state.iterations())) state.SkipWithError("frames lost");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FRAME_BYTES));
  state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FrameCopy(benchmark::State& state) {
  const ptptest::bytes_t frame = frame_bytes();
  std::vector<uint8_t> out(FRAME_BYTES);
  for (auto _ : state) {
    std::memcpy(out.data(), frame.data(), frame.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FRAME_BYTES));
  state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The answer the body gives after SetEventMode(1): every property described.
ptptest::bytes_t setup_answer(body_t& body) {
  ptptest::bytes_t out;
  tl::mtpbuffer_t buf;
  tl::mtpbuffer_init(buf);
  const uint32_t on = 1;
  tl::mtpdevice_execute(body.dev, tl::MTPCOMMAND_Canon_SetEventMode, &on, 1);
  if (tl::mtpdevice_read(body.dev, buf, tl::MTPCOMMAND_Canon_GetEvent, nullptr, 0)) {
    const uint8_t* p = tl::mtpbuffer_ptr(buf);
    if (p) out.assign(p, p + tl::mtpbuffer_num_bytes(buf));
  }
  tl::mtpbuffer_term(buf);
  return out;
}

void BM_CanonSetupAnswer(benchmark::State& state) {
  body_t body;
  const ptptest::bytes_t answer = body.ok ? setup_answer(body) : ptptest::bytes_t();
  if (answer.empty()) {
    state.SkipWithError("set-up failed");
    return;
  }
  tl::mtpbuffer_t buf;
  tl::mtpbuffer_init(buf);
  load(buf, answer);
  for (auto _ : state) {
    tl::mtpdevice_canon_parse_events(body.dev, buf);
    // The work it asks of the next cycle is not this benchmark's.
    tl::array_clear(body.dev.dirty_properties);
    body.dev.delta = 0;
    body.dev.flags = 0;
  }
  tl::mtpbuffer_term(buf);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(answer.size()));
  state.counters["properties"] = double(EXTRA_PROPERTIES + 23);
}

// The same answer with only its records' sizes read.
void BM_SetupAnswerSizesOnly(benchmark::State& state) {
  body_t body;
  const ptptest::bytes_t answer = body.ok ? setup_answer(body) : ptptest::bytes_t();
  if (answer.empty()) {
    state.SkipWithError("set-up failed");
    return;
  }
  tl::mtpbuffer_t buf;
  tl::mtpbuffer_init(buf);
  load(buf, answer);
  for (auto _ : state) {
    const uint64_t total = tl::mtpbuffer_num_bytes(buf);
    uint64_t pos = 0, records = 0;
    while (total - pos >= 8) {
      uint32_t size = 0;
      uint64_t at = pos;
      tl::mtpbuffer_extract(buf, at, size);
      pos += size < 8 ? 8 : (size > total - pos ? total - pos : size);
      ++records;
    }
    benchmark::DoNotOptimize(records);
  }
  tl::mtpbuffer_term(buf);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(answer.size()));
}

}  // namespace

BENCHMARK(BM_CanonLiveviewFrame);
BENCHMARK(BM_FrameCopy);
BENCHMARK(BM_CanonSetupAnswer);
BENCHMARK(BM_SetupAnswerSizesOnly);

// A frame costs a few copies of its bytes (the camera's answer, the
// container, the camera record) and the walk.
TL_BENCH_RATIO("canon_liveview_frame", "BM_CanonLiveviewFrame", "BM_FrameCopy", 8.0);
// The set-up answer: a descriptor built and its texts made per property.
TL_BENCH_RATIO("canon_setup_answer", "BM_CanonSetupAnswer", "BM_SetupAnswerSizesOnly");
