// The desktop's tick against the command-line host's, in-process, with 64
// simulated cameras on the camera thread: the application context and the
// logic's start-up as `vistrel4` runs them, one GUIApplication with its main
// window shown and exposed under a virtual X server (the program starts
// itself under xvfb-run), so every tick draws the capture display's GL frame
// on Mesa's software renderer, and both hosts ticking the same logic at the
// same zero budget (only what is queued).
//
//   GuiTick/Idle      GUIApplication::handleUpdate (the logic's update, the
//                     flags to signals, tickBegin/tick/tickEnd) on an idle rig;
//   CliTick/Idle      cli_tick, the command-line host's tick body, on it;
//   GuiTick/Saving,   the same while the cameras shoot and the photos are
//   CliTick/Saving    saved: a Multi Shot is fired (outside the timing) as soon
//                     as the previous one's 64 photos are in.
// The ratios are the desktop's share over the command-line host's.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>
#include <cstdlib>
#include <string>

#include "appcontext.h"
#include "appinfo.h"
#include "cli/cliapplication.h"
#include "gui/app/guiapplication.h"
#include "gui/app/iconset.h"
#include "guibench.h"
#include "logic.h"
#include "resources.h"
#include "support.h"
#include "tl/core/config.h"
#include "tl/core/log.h"
#include "tl/core/runtime.h"
#include "tl/grid/grid.h"
#include "xvfbbench.h"

namespace {

__attribute__((constructor)) void start_under_xvfb() { xvfbbench::restart(TL_XVFB_RUN); }

constexpr const char* NUM_CAMERAS = "64";
constexpr uint32_t CAMERAS = 64;

appcontext_t g_ctx{nullptr};
GUIApplication* g_app = nullptr;
tl::gridclient_t g_client;
uint64_t g_saved = 0;

logic_t& logic() { return *appcontext_logic(g_ctx); }

bool display_exposed() {
  for (QWindow* w : QGuiApplication::allWindows())
    if (w->surfaceType() == QSurface::OpenGLSurface && w->isExposed()) return true;
  return false;
}

void setup() {
  // Settings, log and photos go to the benchmark's own folder, never the user's.
  guibench::private_home();
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  g_app = guibench::start_desktop(g_ctx, NUM_CAMERAS);
  // The display draws only once its window is exposed.
  for (int i = 0; i < 1000 && !display_exposed(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  tl::gridclient_init(g_client);
  g_client.photo_saved = [](void*, tl::gridphoto_t*) { ++g_saved; };
  tl::grid_register(*appcontext_grid(g_ctx), &g_client);
  // The first tick starts the camera thread; the rig is measured once every
  // camera is connected.
  for (int i = 0; i < 200000 && tl::grid_get_status(*appcontext_grid(g_ctx)).cameras_connected < CAMERAS; ++i) {
    g_app->handleUpdate();
    QCoreApplication::processEvents();
  }
}

void teardown() {
  tl::grid_unregister(*appcontext_grid(g_ctx), &g_client);
  guibench::stop_desktop(g_ctx, g_app);
  g_app = nullptr;
}

TL_BENCH_SETUP(setup);
TL_BENCH_TEARDOWN(teardown);

void gui_tick() { g_app->handleUpdate(); }
void cli_tick_body() { benchmark::DoNotOptimize(cli_tick(logic(), 0, tl::TIMEUNIT_Zero)); }

template <void (*Tick)()>
void Idle(benchmark::State& state) {
  for (auto _ : state) Tick();
  state.counters["cameras"] = double(tl::grid_get_status(*appcontext_grid(g_ctx)).cameras_connected);
  state.counters["gl_exposed"] = display_exposed() ? 1 : 0;
}

template <void (*Tick)()>
void Saving(benchmark::State& state) {
  const uint64_t first = g_saved;
  uint64_t target = g_saved;
  uint64_t shots = 0;
  for (auto _ : state) {
    if (g_saved >= target) {
      state.PauseTiming();
      g_app->getActions().cameraMultiShoot();
      target = g_saved + CAMERAS;
      ++shots;
      state.ResumeTiming();
    }
    Tick();
  }
  state.counters["shots"] = double(shots);
  state.counters["photos_per_s"] = benchmark::Counter(double(g_saved - first), benchmark::Counter::kIsRate);
}

void GuiTick_Idle(benchmark::State& state) { Idle<gui_tick>(state); }
void CliTick_Idle(benchmark::State& state) { Idle<cli_tick_body>(state); }
void GuiTick_Saving(benchmark::State& state) { Saving<gui_tick>(state); }
void CliTick_Saving(benchmark::State& state) { Saving<cli_tick_body>(state); }
BENCHMARK(GuiTick_Idle)->Unit(benchmark::kMicrosecond);
BENCHMARK(CliTick_Idle)->Unit(benchmark::kMicrosecond);
BENCHMARK(GuiTick_Saving)->Unit(benchmark::kMicrosecond);
BENCHMARK(CliTick_Saving)->Unit(benchmark::kMicrosecond);

TL_BENCH_RATIO("GUI tick over the command-line tick body, idle, 64 cameras", "GuiTick_Idle", "CliTick_Idle");
TL_BENCH_RATIO("GUI tick over the command-line tick body while photos are saved, 64 cameras", "GuiTick_Saving",
               "CliTick_Saving");

}  // namespace
