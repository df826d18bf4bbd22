// Start to every camera connected, `vistrel4` itself as a child with 128
// simulated cameras (programbench.h), the desktop on the benchmark's virtual
// X server (it starts itself under xvfb-run) against `vistrel4 --cli`:
//
//   Start/desktop:1, Start/desktop:0   from the start to the log's "cameras:
//                                      128 connected", by the program's own
//                                      stamps (median of the runs).
//   Counter window_build_ms            the desktop's own window: from
//                                      "starting image thread", the step before
//                                      it is built, to its display's first
//                                      framebuffer.
//
// The desktop may take the window's build longer than the headless program,
// no more: the ratio line is (desktop - window build) over headless.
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

double g_desktop_ms = 0, g_headless_ms = 0, g_window_ms = 0;

void Start(benchmark::State& state) {
  const bool desktop = state.range(0) != 0;
  std::vector<double> connected, window;
  int run = 0;
  for (auto _ : state) {
    programbench::program_t program;
    if (!program.start("start" + std::to_string(run++), desktop, CAMERAS)) {
      state.SkipWithError("could not start vistrel4");
      break;
    }
    const double ms = program.wait_line("cameras: " + std::to_string(CAMERAS) + " connected", WAIT_S);
    if (ms < 0) {
      state.SkipWithError("the cameras did not all connect");
      break;
    }
    connected.push_back(ms);
    if (desktop) {
      const double before = program.wait_line("starting image thread", 1);
      const double shown = program.wait_line("allocate framebuffer", WAIT_S);
      if (before >= 0 && shown >= before) window.push_back(shown - before);
    }
    state.SetIterationTime(ms / 1000.0);
    program.stop();
  }
  const double median = programbench::median(connected);
  (desktop ? g_desktop_ms : g_headless_ms) = median;
  state.counters["connected_ms"] = median;
  if (desktop) {
    g_window_ms = programbench::median(window);
    state.counters["window_build_ms"] = g_window_ms;
  }
}
BENCHMARK(Start)->ArgName("desktop")->Arg(1)->Arg(0)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

TL_BENCH_RATIO("start to 128 cameras connected, desktop over headless", "Start/desktop:1", "Start/desktop:0");

void report() {
  if (g_desktop_ms <= 0 || g_headless_ms <= 0) {
    std::printf("ratio start to 128 cameras connected, desktop less its window build over headless: not measured\n");
    return;
  }
  const double ours = g_desktop_ms - g_window_ms;
  const double x = ours / g_headless_ms;
  std::printf(
      "ratio start to 128 cameras connected, desktop less its window build over headless: %.0fms/%.0fms = %.2f  "
      "(goal <= 1.50%s)  (desktop %.0f ms, window build %.0f ms)\n",
      ours, g_headless_ms, x, x > 1.5 ? ", OVER" : "", g_desktop_ms, g_window_ms);
  std::fflush(stdout);
}
TL_BENCH_TEARDOWN(report);

}  // namespace
