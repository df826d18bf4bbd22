// The PTP device's update cycle on the camera thread, against the scripted
// test camera: one standard poll cycle (the poll, one DevicePropDesc read per
// bound property and the bindings' checks, with nothing changed on the
// camera) and an idle cycle (nothing due), for 1, 16 and 64 cameras on one
// thread. The baseline is the same camera traffic without the device: the
// eight reads of a poll straight through the transport callbacks.
//
// "cameras_at_10Hz" is how many cameras one camera thread could poll ten
// times a second if the cycle's CPU time were all it spent; a USB camera's
// answer time comes on top of that and is not measured here.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "mtpbench.h"
#include "support.h"
#include "tl/mtp/mtpcontext.h"

namespace {

using unit_t = mtpbench::unit_t<mtpbench::standard_t>;

// Cameras set up and connected, their first cycle done (every property read
// once), so what follows measures the steady state.
struct rig_t {
  std::vector<std::unique_ptr<unit_t>> cameras;
  explicit rig_t(int n) {
    for (int i = 0; i < n; ++i) {
      std::unique_ptr<unit_t> c(new unit_t);
      c->responder.set_identity("RICOH IMAGING COMPANY, LTD.", "RICOH GR III", std::to_string(1000 + i));
      if (!c->setup() || !c->connect()) return;
      c->cycle();
      cameras.push_back(std::move(c));
    }
  }
  static void cycle(tl::mtpdevice_t& d) { mtpbench::cycle(d); }
};

void report(benchmark::State& state, int cameras) {
  state.SetItemsProcessed(int64_t(state.iterations()) * cameras);
  state.counters["cameras_at_10Hz"] =
      benchmark::Counter(double(cameras) / 10.0, benchmark::Counter::kIsIterationInvariantRate);
}

// Every camera's poll is due in every cycle.
void BM_PollCycle(benchmark::State& state) {
  const int n = int(state.range(0));
  rig_t rig(n);
  if (int(rig.cameras.size()) != n) {
    state.SkipWithError("set-up failed");
    return;
  }
  ptptest::test_clock clock;
  for (auto _ : state) {
    clock.advance_ms(100);
    for (auto& c : rig.cameras) rig_t::cycle(c->device);
  }
  report(state, n);
}

// Nothing is due: what a connected camera costs the thread between polls.
void BM_IdleCycle(benchmark::State& state) {
  const int n = int(state.range(0));
  rig_t rig(n);
  if (int(rig.cameras.size()) != n) {
    state.SkipWithError("set-up failed");
    return;
  }
  ptptest::test_clock clock;
  clock.advance_ms(100);
  for (auto& c : rig.cameras) rig_t::cycle(c->device);
  for (auto _ : state)
    for (auto& c : rig.cameras) rig_t::cycle(c->device);
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

// The camera traffic of one poll alone: the has-event check and the eight
// DevicePropDesc reads, answered by the same camera through the same
// callbacks into the same scratch buffer.
void BM_PollTrafficOnly(benchmark::State& state) {
  ptptest::responder camera;
  camera.set_keep_calls(false);
  const uint32_t codes[] = {0x5007, 0x500D, 0x500F, 0x5010, 0x5004, 0x5003, 0x500E, 0x5005};
  tl::mtpcontext_scope context;
  tl::mtpbuffer_t& buf = tl::mtpcontext_buffer(context);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ptptest::hasevent(&camera));
    for (uint32_t code : codes)
      benchmark::DoNotOptimize(
          ptptest::read(tl::MTPPROTOCOL_Standard, tl::MTPCOMMAND_GetDevicePropDesc, &code, 1, buf, &camera));
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

}  // namespace

BENCHMARK(BM_PollCycle)->Arg(1)->Arg(16)->Arg(64);
BENCHMARK(BM_IdleCycle)->Arg(1)->Arg(64);
BENCHMARK(BM_PollTrafficOnly);

// The device's own work in a poll cycle, beside the traffic it makes.
TL_BENCH_RATIO("mtpdevice_poll_cycle", "BM_PollCycle/1", "BM_PollTrafficOnly", 3.0);
