// The program's memory over a day's photos: `vistrel4` itself as a child with
// 3 simulated cameras (programbench.h), the desktop on the benchmark's
// virtual X server (it starts itself under xvfb-run) and, for comparison,
// `vistrel4 --cli`, each shooting all cameras through its External API until
// 1,000 photos are saved, every shot's photos saved before the next:
//
//   Photos/desktop:1, Photos/desktop:0   the time of the 1,000 photos;
//   counters rss_start_mib               RSS once the cameras are connected
//                                        (and the desktop's display drew);
//            rss_after_mib               RSS after the 1,000 photos.
//
// The ratio line is the desktop's RSS after the photos over its RSS after the
// start: what a photo leaves behind must not pile up.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "programbench.h"
#include "support.h"
#include "xvfbbench.h"

namespace {

__attribute__((constructor)) void start_under_xvfb() { xvfbbench::restart(TL_XVFB_RUN); }

constexpr int CAMERAS = 3;
constexpr int PHOTOS = 1000;
constexpr int WAIT_S = 120;

struct figures_t {
  double start_mib = 0, after_mib = 0;
} g_figures[2];

// The program as it stands after `seconds` more of its own work.
void settle(programbench::program_t& program, int seconds) { program.wait_line("a line that never comes", seconds); }

void Photos(benchmark::State& state) {
  const bool desktop = state.range(0) != 0;
  figures_t& f = g_figures[desktop ? 1 : 0];
  for (auto _ : state) {
    state.PauseTiming();
    programbench::program_t program;
    if (!program.start(desktop ? "memory-desktop" : "memory-cli", desktop, CAMERAS)) {
      state.SkipWithError("could not start vistrel4");
      break;
    }
    if (program.wait_line("cameras: 3 connected", WAIT_S) < 0 ||
        (desktop && program.wait_line("Renderer:", WAIT_S) < 0)) {
      state.SkipWithError("the program did not come up");
      break;
    }
    settle(program, 3);
    f.start_mib = program.rss_mib();
    programbench::client_t client;
    client.open(program.rep);
    state.ResumeTiming();
    bool ok = true;
    for (int shot = 0; ok && CAMERAS * shot < PHOTOS; ++shot) {
      const std::string request =
          "{\"msg_type\": \"Request\", \"msg_id\": \"Shoot\", \"msg_seq_num\": " + std::to_string(shot + 1) +
          ", \"CameraSelection\": \"All\"}";
      ok = !client.ask(request, WAIT_S * 1000).empty() &&
           program.wait_line(" saved: ", WAIT_S, size_t(CAMERAS * (shot + 1))) >= 0;
    }
    state.PauseTiming();
    if (!ok) {
      state.SkipWithError("a shot's reply or photos did not come");
      break;
    }
    settle(program, 3);
    f.after_mib = program.rss_mib();
    client.close();
    program.stop();
    state.ResumeTiming();
  }
  state.counters["rss_start_mib"] = f.start_mib;
  state.counters["rss_after_mib"] = f.after_mib;
  state.counters["photos_saved"] = PHOTOS;
}
BENCHMARK(Photos)->ArgName("desktop")->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void report() {
  const figures_t& d = g_figures[1];
  const figures_t& h = g_figures[0];
  if (d.start_mib <= 0 || d.after_mib <= 0) {
    std::printf("ratio desktop rss after 1000 photos over after start: not measured\n");
    return;
  }
  const double x = d.after_mib / d.start_mib;
  std::printf("ratio desktop rss after 1000 photos over after start: %.1fMiB/%.1fMiB = %.2f  (goal <= 1.30%s)\n",
              d.after_mib, d.start_mib, x, x > 1.3 ? ", OVER" : "");
  if (h.start_mib > 0 && h.after_mib > 0)
    std::printf("ratio headless rss after 1000 photos over after start: %.1fMiB/%.1fMiB = %.2f\n", h.after_mib,
                h.start_mib, h.after_mib / h.start_mib);
  if (h.after_mib > 0)
    std::printf("ratio rss after 1000 photos, desktop over headless: %.1fMiB/%.1fMiB = %.2f\n", d.after_mib,
                h.after_mib, d.after_mib / h.after_mib);
  std::fflush(stdout);
}
TL_BENCH_TEARDOWN(report);

}  // namespace
