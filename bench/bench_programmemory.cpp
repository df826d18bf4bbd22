// The program's memory over a day's photos: `vistrel4` itself as a child with
// 32 simulated cameras (programbench.h), the desktop on the benchmark's
// virtual X server (it starts itself under xvfb-run) and `vistrel4 --cli`,
// each shooting all cameras through its External API, every shot's photos
// saved before the next:
//
//   Photos/desktop:D/photos:8000  RSS once the cameras are connected (and the
//                                 desktop's display drew), after 1,000 photos
//                                 and after 8,000, each once it holds still
//                                 after the shot, and the memory tracker's
//                                 peak blocks in its report at exit;
//   Photos/desktop:D/photos:1000  the same run stopped after 1,000 photos: its
//                                 tracker's blocks against the long run's.
//
// The lines after the runs give what a photo leaves behind, between 1,000 and
// 8,000 photos: KiB of RSS a photo (goal 3) and tracked blocks a photo.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "programbench.h"
#include "support.h"
#include "xvfbbench.h"

namespace {

__attribute__((constructor)) void start_under_xvfb() { xvfbbench::restart(TL_XVFB_RUN); }

constexpr int CAMERAS = 32;
constexpr int FIRST = 1000;
constexpr int WAIT_S = 120;
constexpr int SETTLE_S = 3;
// The display keeps the textures of photos gone from view for its age limit
// (10 s): read before, the desktop's figure held some of the last shot's
// images, a varying amount.
constexpr int DESKTOP_SETTLE_S = 12;

struct figures_t {
  double start_mib = 0, first_mib = 0, after_mib = 0;
  int first_photos = 0, photos = 0;
  double peak_blocks = 0;
} g_figures[2][2];  // [desktop][long run]

// The program as it stands after `seconds` more of its own work.
void settle(programbench::program_t& program, int seconds) { program.wait_line("a line that never comes", seconds); }

// RSS once the work a shot set off is done (the display's decodes and
// uploads, and its textures' age limit): after `settle_s`, the first
// second-apart pair of readings within 1 MiB of each other, or the last of 30.
double settled_rss_mib(programbench::program_t& program, int settle_s) {
  settle(program, settle_s);
  double now = program.rss_mib();
  for (int i = 0; i < 30; ++i) {
    settle(program, 1);
    const double next = program.rss_mib();
    if (next - now < 1 && now - next < 1) return next;
    now = next;
  }
  return now;
}

// The peak blocks of the tracker's report at exit ("memory usage: ... (N blocks)").
double peak_blocks(programbench::program_t& program) {
  std::lock_guard<std::mutex> lock(program.mutex);
  for (const programbench::line_t& l : program.lines) {
    const size_t at = l.text.find("memory usage: ");
    unsigned long blocks = 0;
    double mb = 0;
    if (at != std::string::npos &&
        std::sscanf(l.text.c_str() + at, "memory usage: %lf MB peak (%lu blocks)", &mb, &blocks) == 2)
      return double(blocks);
  }
  return 0;
}

void Photos(benchmark::State& state) {
  const bool desktop = state.range(0) != 0;
  const int settle_s = desktop ? DESKTOP_SETTLE_S : SETTLE_S;
  const int photos = int(state.range(1));
  figures_t& f = g_figures[desktop ? 1 : 0][photos > FIRST ? 1 : 0];
  for (auto _ : state) {
    state.PauseTiming();
    programbench::program_t program;
    if (!program.start(desktop ? "memory-desktop" : "memory-cli", desktop, CAMERAS)) {
      state.SkipWithError("could not start vistrel4");
      break;
    }
    if (program.wait_line("cameras: " + std::to_string(CAMERAS) + " connected", WAIT_S) < 0 ||
        (desktop && program.wait_line("Renderer:", WAIT_S) < 0)) {
      state.SkipWithError("the program did not come up");
      break;
    }
    f.start_mib = settled_rss_mib(program, settle_s);
    programbench::client_t client;
    client.open(program.rep);
    state.ResumeTiming();
    bool ok = true;
    int saved = 0;
    for (int shot = 0; ok && saved < photos; ++shot) {
      const std::string request =
          "{\"msg_type\": \"Request\", \"msg_id\": \"Shoot\", \"msg_seq_num\": " + std::to_string(shot + 1) +
          ", \"CameraSelection\": \"All\"}";
      ok = !client.ask(request, WAIT_S * 1000).empty() &&
           program.wait_line(" saved: ", WAIT_S, size_t(CAMERAS * (shot + 1))) >= 0;
      saved = CAMERAS * (shot + 1);
      if (ok && f.first_photos == 0 && saved >= FIRST) {
        state.PauseTiming();
        f.first_mib = settled_rss_mib(program, settle_s);
        f.first_photos = saved;
        state.ResumeTiming();
      }
    }
    state.PauseTiming();
    if (!ok) {
      state.SkipWithError("a shot's reply or photos did not come");
      break;
    }
    f.after_mib = settled_rss_mib(program, settle_s);
    f.photos = saved;
    client.close();
    program.stop();
    f.peak_blocks = peak_blocks(program);
    state.ResumeTiming();
  }
  state.counters["rss_start_mib"] = f.start_mib;
  state.counters["rss_first_mib"] = f.first_mib;
  state.counters["rss_after_mib"] = f.after_mib;
  state.counters["photos_saved"] = f.photos;
  state.counters["peak_blocks"] = f.peak_blocks;
}
BENCHMARK(Photos)
    ->ArgNames({"desktop", "photos"})
    ->Args({0, 1000})
    ->Args({0, 8000})
    ->Args({1, 1000})
    ->Args({1, 8000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void report() {
  for (int desktop = 1; desktop >= 0; --desktop) {
    const char* name = desktop ? "desktop" : "headless";
    const figures_t& s = g_figures[desktop][0];
    const figures_t& l = g_figures[desktop][1];
    if (l.first_mib <= 0 || l.after_mib <= 0 || l.photos <= l.first_photos) {
      std::printf("ratio %s rss a photo between 1000 and 8000 photos: not measured\n", name);
      continue;
    }
    const double kib = (l.after_mib - l.first_mib) * 1024.0 / double(l.photos - l.first_photos);
    std::printf("ratio %s rss a photo between %d and %d photos: (%.1fMiB-%.1fMiB)/%d = %.2fKiB  (goal <= 3%s)\n", name,
                l.first_photos, l.photos, l.after_mib, l.first_mib, l.photos - l.first_photos, kib,
                kib > 3 ? ", OVER" : "");
    if (s.peak_blocks > 0 && l.peak_blocks > 0 && l.photos > s.photos)
      std::printf("ratio %s tracked blocks a photo between %d and %d photos: (%.0f-%.0f)/%d = %.1f\n", name, s.photos,
                  l.photos, l.peak_blocks, s.peak_blocks, l.photos - s.photos,
                  (l.peak_blocks - s.peak_blocks) / double(l.photos - s.photos));
  }
  std::fflush(stdout);
}
TL_BENCH_TEARDOWN(report);

}  // namespace
