// The desktop's frame rate with 128 simulated cameras in live view: the
// application context, the camera thread, the main window at 1366 x 768 with
// its Capture display showing the Cameras window on GL under a virtual X
// server (the program starts itself under xvfb-run), the live-view decode
// threads as the desktop starts them, and the application's own 30 ms tick
// driving it all as in `vistrel4`. Each run watches the program for 5 s:
//
//   Ticks      live view off: the wall time per tick of the application's
//              own timer, the period a display drawing at every tick keeps;
//   Frames/0   live view off: the display at rest;
//   Frames/1   every camera in live view at 30 frames/s;
//   Frames/2   the same with the frames decoded in the draw, as before the
//              decode threads (the figure they remove).
//
// The Frames time is the wall time per drawn frame of the display (an idle
// display rests: it draws when what it shows changes); counters: frames and
// ticks per second, live-view frames shown per camera and second (uploads),
// frames arriving per camera and second, the UI thread's and the process's
// CPU over the wall time. The ratio is the live frame time over the tick
// period: live view must not slow the display below the tick rate.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <sys/resource.h>
#include <time.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <thread>
#include <vector>

#include "appcontext.h"
#include "appinfo.h"
#include "gui/app/guiapplication.h"
#include "gui/app/iconset.h"
#include "gui/app/mainwindow.h"
#include "gui/display/displaywidget.h"
#include "gui/display/gpuwindow.h"
#include "gui/gpu/gpu.h"
#include "gui/scene/scene.h"
#include "guibench.h"
#include "logic.h"
#include "resources.h"
#include "support.h"
#include "tl/core/config.h"
#include "tl/core/log.h"
#include "tl/core/runtime.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridaction.h"
#include "tl/grid/gridliveview.h"
#include "tl/grid/gridselection.h"
#include "xvfbbench.h"

namespace {

__attribute__((constructor)) void start_under_xvfb() { xvfbbench::restart(TL_XVFB_RUN); }

constexpr uint32_t CAMERAS = 128;
constexpr int64_t WATCH_S = 5;

appcontext_t g_ctx{nullptr};
GUIApplication* g_app = nullptr;

int64_t now_ns(clockid_t clock) {
  timespec ts;
  clock_gettime(clock, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

tl::grid_t& grid() { return *appcontext_grid(g_ctx); }

GPUWindow* display_window() {
  for (QWindow* w : QGuiApplication::allWindows()) {
    GPUWindow* gw = qobject_cast<GPUWindow*>(w);
    if (gw && gw->isExposed()) return gw;
  }
  return nullptr;
}

// Frames the display's view has drawn so far.
int display_frames() {
  GPUWindow* w = display_window();
  if (!w || !w->view().imgui_ctx) return 0;
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(w->view().imgui_ctx);
  const int n = ImGui::GetFrameCount();
  ImGui::SetCurrentContext(previous);
  return n;
}

// Frames stored in the grid, counted at every tick's end.
std::vector<tl::version_t> g_seen;
uint64_t g_arrived = 0;
void count_arrivals() {
  const tl::array_t<tl::gridcamera_t*>& cameras = grid().cameras;
  g_seen.resize(size_t(tl::array_size(cameras)), tl::version_t{0, 0});
  for (uint64_t i = 0; i < tl::array_size(cameras); ++i) {
    const tl::camera_t& c = tl::array_get(cameras, i)->camera;
    if (tl::buffer_not_empty(c.liveview.image) && tl::version_cas(g_seen[size_t(i)], c.liveview.image_version))
      ++g_arrived;
  }
}
uint64_t frames_arrived() { return g_arrived; }
uint64_t g_ticks = 0;  // the application's ticks, counted at their end

void all_cameras(void (*fn)(tl::grid_t&, const tl::gridcameraselection_t&)) {
  tl::gridcameraselection_t all;
  tl::gridcameraselection_init(all);
  all.mode = tl::CAMERASELECTION_All;
  fn(grid(), all);
  tl::gridcameraselection_term(all);
}

void set_liveview(bool on) {
  if (on) {
    all_cameras([](tl::grid_t& g, const tl::gridcameraselection_t& s) { tl::grid_liveview_fps(g, s, 30, -1); });
    all_cameras([](tl::grid_t& g, const tl::gridcameraselection_t& s) { tl::grid_enable_liveview(g, s, true); });
  } else {
    all_cameras([](tl::grid_t& g, const tl::gridcameraselection_t& s) { tl::grid_enable_liveview(g, s, false); });
  }
}

uint32_t cameras_in_liveview() {
  uint32_t n = 0;
  const tl::array_t<tl::gridcamera_t*>& cameras = grid().cameras;
  for (uint64_t i = 0; i < tl::array_size(cameras); ++i) {
    const tl::camera_t& c = tl::array_get(cameras, i)->camera;
    n += c.liveview.is_enabled && tl::buffer_not_empty(c.liveview.image);
  }
  return n;
}

void start_decoding() {
  // As the desktop starts them.
  tl::grid_liveview_start_decoding(grid(), std::max(1u, std::thread::hardware_concurrency() / 4));
}

void setup() {
  guibench::private_home();
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  g_app = guibench::start_desktop(g_ctx, "128");
  g_app->getWindow()->resize(1366, 768);
  DisplayWidget* display = g_app->getWindow()->findChild<DisplayWidget*>();
  if (display) display->scene().layout.windows[0].type = SCENEWINDOWTYPE_Cameras;
  start_decoding();
  QObject::connect(&g_app->appSignals(), &AppSignals::tickEnd, g_app, count_arrivals);
  QObject::connect(&g_app->appSignals(), &AppSignals::tickEnd, g_app, [] { ++g_ticks; });
  guibench::run_until([] { return display_window() != nullptr; }, 60);
  guibench::run_until([] { return tl::grid_get_status(grid()).cameras_connected >= CAMERAS; }, 300);
}

void teardown() {
  set_liveview(false);
  tl::grid_liveview_stop_decoding(grid());
  guibench::stop_desktop(g_ctx, g_app);
  g_app = nullptr;
}

TL_BENCH_SETUP(setup);
TL_BENCH_TEARDOWN(teardown);

enum { IDLE = 0, LIVE = 1, LIVE_DECODING_IN_DRAW = 2 };
enum per_t { PER_FRAME, PER_TICK };

// Watches the program in `mode` for WATCH_S each iteration; the time is the
// wall time per drawn frame or per tick.
void watch(benchmark::State& state, int mode, per_t per) {
  if (tl::grid_get_status(grid()).cameras_connected < CAMERAS || !display_window()) {
    state.SkipWithError("the cameras did not connect or the display is not shown");
    return;
  }
  if (mode == LIVE_DECODING_IN_DRAW)
    tl::grid_liveview_stop_decoding(grid());
  else
    start_decoding();
  set_liveview(mode != IDLE);
  const bool ready = guibench::run_until(
      [mode] { return mode == IDLE ? cameras_in_liveview() == 0 : cameras_in_liveview() == CAMERAS; }, 120);
  if (!ready) {
    state.SkipWithError("the cameras' live view did not follow");
    return;
  }
  guibench::run_until([] { return false; }, 1);  // the switch settles
  double frames = 0, ticks = 0, uploads = 0, arrived = 0, wall = 0, ui_cpu = 0, cpu = 0;
  for (auto _ : state) {
    const int f0 = display_frames();
    const uint64_t k0 = g_ticks;
    const int64_t u0 = gpu_instance()->tracker.num_uploads;
    const uint64_t a0 = frames_arrived();
    const int64_t w0 = now_ns(CLOCK_MONOTONIC), t0 = now_ns(CLOCK_THREAD_CPUTIME_ID);
    const double p0 = tlbench::process_cpu_seconds();
    guibench::run_until([] { return false; }, WATCH_S);
    const double s = double(now_ns(CLOCK_MONOTONIC) - w0) / 1e9;
    const int drawn = display_frames() - f0;
    const uint64_t ticked = g_ticks - k0;
    state.SetIterationTime(s / double(std::max<uint64_t>(1, per == PER_FRAME ? uint64_t(std::max(0, drawn)) : ticked)));
    frames += drawn;
    ticks += double(ticked);
    uploads += double(gpu_instance()->tracker.num_uploads - u0);
    arrived += double(frames_arrived() - a0);
    wall += s;
    ui_cpu += double(now_ns(CLOCK_THREAD_CPUTIME_ID) - t0) / 1e9;
    cpu += tlbench::process_cpu_seconds() - p0;
  }
  state.counters["frames_per_s"] = frames / wall;
  state.counters["ticks_per_s"] = ticks / wall;
  state.counters["liveview_shown_per_camera_per_s"] = uploads / double(CAMERAS) / wall;
  state.counters["liveview_arrived_per_camera_per_s"] = arrived / double(CAMERAS) / wall;
  state.counters["ui_cpu_pct"] = 100.0 * ui_cpu / wall;
  state.counters["process_cpu_pct"] = 100.0 * cpu / wall;
}
void Ticks(benchmark::State& state) { watch(state, IDLE, PER_TICK); }
void Frames(benchmark::State& state) { watch(state, int(state.range(0)), PER_FRAME); }

BENCHMARK(Ticks)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Frames)
    ->Arg(IDLE)
    ->Arg(LIVE)
    ->Arg(LIVE_DECODING_IN_DRAW)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

TL_BENCH_RATIO("display frame time, 128 cameras in live view, over the tick period", "Frames/1", "Ticks", 1.1);
TL_BENCH_RATIO("display frame time, 128 cameras in live view decoded in the draw over decode threads", "Frames/2",
               "Frames/1");

}  // namespace
