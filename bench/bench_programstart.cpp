// Start to every camera connected, `vistrel4` itself as a child with 128
// simulated cameras (programbench.h), the desktop on the benchmark's virtual
// X server (it starts itself under xvfb-run) against `vistrel4 --cli`, each
// started three times (repetitions, whose median the ratio takes):
//
//   Start/desktop:1, Start/desktop:0   from the start to the log's "cameras:
//                                      128 connected", by the program's own
//                                      stamps.
//   Counters window_build_ms           the desktop's own window: from
//                                      "starting image thread", the step before
//                                      it is built, to its display's first
//                                      framebuffer;
//            ready_before_window       1 when the cameras were ready before
//                                      that framebuffer.
//
// The cameras must not wait for the window: the ratio is the whole desktop
// start over the headless one. The last line gives the window build beside it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "programbench.h"
#include "support.h"
#include "xvfbbench.h"

namespace {

__attribute__((constructor)) void start_under_xvfb() { xvfbbench::restart(TL_XVFB_RUN); }

constexpr int CAMERAS = 128;
constexpr int WAIT_S = 300;

// Every run's figures, over all repetitions.
std::vector<double> g_connected[2], g_window;
bool g_ready_first = true;

void Start(benchmark::State& state) {
  const bool desktop = state.range(0) != 0;
  static int run = 0;
  double ms = 0, window_ms = 0;
  bool first = false;
  for (auto _ : state) {
    programbench::program_t program;
    if (!program.start("start" + std::to_string(run++), desktop, CAMERAS)) {
      state.SkipWithError("could not start vistrel4");
      break;
    }
    ms = program.wait_line("cameras: " + std::to_string(CAMERAS) + " connected", WAIT_S);
    if (ms < 0) {
      state.SkipWithError("the cameras did not all connect");
      break;
    }
    g_connected[desktop].push_back(ms);
    if (desktop) {
      const double before = program.wait_line("starting image thread", 1);
      const double shown = program.wait_line("allocate framebuffer", WAIT_S);
      window_ms = before >= 0 && shown >= before ? shown - before : 0;
      if (window_ms > 0) g_window.push_back(window_ms);
      first = shown >= 0 && ms <= shown;
      g_ready_first = g_ready_first && first;
    }
    state.SetIterationTime(ms / 1000.0);
    program.stop();
  }
  state.counters["connected_ms"] = ms;
  if (desktop) {
    state.counters["window_build_ms"] = window_ms;
    state.counters["ready_before_window"] = first ? 1 : 0;
  }
}
BENCHMARK(Start)->ArgName("desktop")->Arg(1)->Arg(0)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(
    benchmark::kMillisecond);

TL_BENCH_RATIO("start to 128 cameras connected, desktop over headless", "Start/desktop:1", "Start/desktop:0", 1.5);

void report() {
  const double desktop = programbench::median(g_connected[1]), headless = programbench::median(g_connected[0]);
  if (desktop <= 0 || headless <= 0) {
    std::printf("start to 128 cameras connected beside the window build: not measured\n");
    return;
  }
  std::printf(
      "start to 128 cameras connected beside the window build (medians of %zu and %zu runs): desktop %.0f ms, "
      "headless %.0f ms, window build %.0f ms; the cameras were ready %s\n",
      g_connected[1].size(), g_connected[0].size(), desktop, headless, programbench::median(g_window),
      g_ready_first ? "before the display's first framebuffer in every run" : "after the display's first framebuffer");
  std::fflush(stdout);
}
TL_BENCH_TEARDOWN(report);

}  // namespace
