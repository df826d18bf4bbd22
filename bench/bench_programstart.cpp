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
//
//   StartData/session:1, StartData/session:0
//                                      the headless program with persistPhotos
//                                      on and one camera, from the start to
//                                      "cameras: 1 connected", with a data
//                                      folder of 10,000 photo records (100 of
//                                      them of photos never downloaded) and a
//                                      photo folder of 50,000 files (10,000
//                                      the records', the rest the user's own),
//                                      against an empty one: what the start
//                                      does with the records and the photo
//                                      folders must cost little.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "gridbench.h"
#include "programbench.h"
#include "support.h"
#include "tl/camera/photo.h"
#include "tl/core/file.h"
#include "tl/grid/grid.h"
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

constexpr int SESSION_RECORDS = 10000, SESSION_NOT_DOWNLOADED = 100, SESSION_FILES = 50000;

// The session once, in a folder each start copies: records written by the
// grid itself, files in the photo folder.
std::string g_session;

bool make_session() {
  using namespace tl;
  g_session = tlbench::temp_root() + "/session";
  const std::string records = g_session + "/share/Vistrel 4/photos", pictures = g_session + "/pictures";
  if (std::system(("mkdir -p '" + records + "' '" + pictures + "'").c_str()) != 0) return false;
  grid_t* grid = new grid_t;
  grid_init(*grid);
  dirname_set(grid->photo_dir, string_make(records.c_str()));
  grid->options.persist_photos = true;
  gridbench::update_photos(*grid, SESSION_RECORDS, [&](photo_t& p, int i) {
    const bool downloaded = i >= SESSION_NOT_DOWNLOADED;
    p.location = downloaded ? PHOTOLOCATION_LocalDisk : PHOTOLOCATION_Camera;
    string_set(p.original_name, "DSC_0001.JPG");
    if (downloaded) {
      string_setf(p.name, "Session_%05d.JPG", i);
      filename_setf(p.file, "%s/Session_%05d.JPG", pictures.c_str(), i);
      string_setf(p.hash, "%08X", unsigned(i * 2654435761u));
    }
  });
  grid_term(*grid);
  delete grid;
  // Small files: their names and number matter here, not their bytes.
  int made = 0;
  char name[64];
  for (int i = SESSION_NOT_DOWNLOADED; i < SESSION_RECORDS; ++i, ++made) {
    std::snprintf(name, sizeof name, "/Session_%05d.JPG", i);
    std::ofstream(pictures + name) << "photo";
  }
  for (int i = 0; made < SESSION_FILES; ++i, ++made) {
    std::snprintf(name, sizeof name, "/DSC_%05d.JPG", i);
    std::ofstream(pictures + name) << "photo";
  }
  return true;
}

// The copy's writing is over before the start: it must not slow the start down.
bool copy_session(const std::string& home) {
  return std::system(
             ("cp -a '" + g_session + "/.' '" + home + "/' && mkdir -p '" + home + "/pictures' && sync").c_str()) == 0;
}

bool empty_session(const std::string& home) {
  return std::system(("mkdir -p '" + home + "/pictures' && sync").c_str()) == 0;
}

void StartData(benchmark::State& state) {
  const bool session = state.range(0) != 0;
  static int run = 0;
  if (session && g_session.empty() && !make_session()) {
    state.SkipWithError("could not make the session");
    return;
  }
  double ms = 0;
  for (auto _ : state) {
    programbench::program_t program;
    const std::string name = "data" + std::to_string(run++);
    const std::string options =
        "\"persistPhotos\": true, \"photoPath\": \"" + tlbench::temp_root() + "/" + name + "/pictures\"";
    if (!program.start(name, false, 1, options, session ? copy_session : empty_session)) {
      state.SkipWithError("could not start vistrel4");
      break;
    }
    ms = program.wait_line("cameras: 1 connected", WAIT_S);
    if (ms < 0) {
      state.SkipWithError("the camera did not connect");
      break;
    }
    state.SetIterationTime(ms / 1000.0);
    program.stop();
  }
  state.counters["connected_ms"] = ms;
}
BENCHMARK(StartData)->ArgName("session")->Arg(1)->Arg(0)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(
    benchmark::kMillisecond);

TL_BENCH_RATIO("start with 10,000 records and 50,000 photo files, over an empty data folder", "StartData/session:1",
               "StartData/session:0", 10);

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
