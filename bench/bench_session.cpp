// One Shoot All of 128 simulated cameras into a session that already holds
// many photos, with the main window, every dock and the GL capture display
// shown under a virtual X server (the program starts itself under xvfb-run),
// the application's own 30 ms tick driving it as in `vistrel4`:
//
//   Shot/128, Shot/10000   the UI thread's CPU time from the first new photo
//                          (its PhotoInfo reaching the grid) to the end of the
//                          tick after which all 128 are saved and listed in
//                          Recent Photos, in a session of 128 and of 10,000
//                          photos. Counters: the longest gap between two ticks
//                          and the wall time of the same span.
//
// The ratio is the large session over the small one: a shot must cost the
// same whatever the session holds.
#include <benchmark/benchmark.h>
#include <time.h>

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QDockWidget>
#include <QListView>
#include <algorithm>

#include "appcontext.h"
#include "appinfo.h"
#include "gui/app/guiapplication.h"
#include "gui/app/iconset.h"
#include "gui/app/mainwindow.h"
#include "gui/dock/photolist.h"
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

constexpr uint32_t CAMERAS = 128;

appcontext_t g_ctx{nullptr};
GUIApplication* g_app = nullptr;
tl::gridclient_t g_client;
uint64_t g_saved = 0;
int g_filled = 0;

// What one shot's span records; the callbacks run on the UI thread.
struct span_t {
  bool measuring = false;
  bool done = false;
  uint64_t target = 0;
  int64_t first_cpu = -1, last_cpu = 0;
  int64_t first_wall = 0, last_wall = 0, last_tick = 0, longest_gap = 0;
} g_span;

int64_t now_ns(clockid_t clock) {
  timespec ts;
  clock_gettime(clock, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

tl::grid_t& grid() { return *appcontext_grid(g_ctx); }

PhotoList* photo_list() { return g_app->getWindow()->findChild<PhotoList*>(); }

void on_tick_end() {
  span_t& s = g_span;
  if (!s.measuring || s.done) return;
  const int64_t wall = now_ns(CLOCK_MONOTONIC);
  if (s.first_cpu >= 0 && s.last_tick) s.longest_gap = std::max(s.longest_gap, wall - s.last_tick);
  s.last_tick = wall;
  PhotoList* list = photo_list();
  const int listed = list ? list->model().rowCount() : 0;
  if (g_saved >= s.target && listed >= g_filled) {
    s.last_cpu = now_ns(CLOCK_THREAD_CPUTIME_ID);
    s.last_wall = wall;
    s.done = true;
  }
}

void setup() {
  guibench::private_home();
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  g_app = guibench::start_desktop(g_ctx, "128");
  for (QDockWidget* dock : g_app->getWindow()->findChildren<QDockWidget*>()) dock->show();
  QObject::connect(&g_app->appSignals(), &AppSignals::tickEnd, g_app, on_tick_end);
  tl::gridclient_init(g_client);
  g_client.photo_added = [](void*, tl::gridphoto_t*) {
    ++g_filled;
    if (g_span.measuring && g_span.first_cpu < 0) {
      g_span.first_cpu = now_ns(CLOCK_THREAD_CPUTIME_ID);
      g_span.first_wall = now_ns(CLOCK_MONOTONIC);
    }
  };
  g_client.photo_saved = [](void*, tl::gridphoto_t*) { ++g_saved; };
  tl::grid_register(grid(), &g_client);
  guibench::run_until([] { return tl::grid_get_status(grid()).cameras_connected >= CAMERAS; }, 120);
}

void teardown() {
  tl::grid_unregister(grid(), &g_client);
  guibench::stop_desktop(g_ctx, g_app);
  g_app = nullptr;
}

TL_BENCH_SETUP(setup);
TL_BENCH_TEARDOWN(teardown);

// The session's earlier photos, on this computer's disk, a tick between
// every hundred so the views take them in as they would.
void fill_session(int photos) {
  static int made = 0;
  while (made < photos) {
    tl::gridphoto_t* p = guibench::session_photo(grid(), 900000 + made++);
    if (!p) continue;
    p->photo.location = tl::PHOTOLOCATION_LocalDisk;
    p->is_saved = true;
    if (made % 100 == 0) QCoreApplication::processEvents();
  }
  g_span = span_t{};
  guibench::run_until([] { return g_span.last_tick != 0; }, 60);
}

void Shot(benchmark::State& state) {
  if (tl::grid_get_status(grid()).cameras_connected < CAMERAS) {
    state.SkipWithError("the cameras did not connect");
    return;
  }
  const int session = int(state.range(0));
  fill_session(std::max(0, session - g_filled));
  int64_t longest = 0, wall = 0;
  for (auto _ : state) {
    g_span = span_t{};
    g_span.measuring = true;
    g_span.target = g_saved + CAMERAS;
    g_filled = photo_list() ? photo_list()->model().rowCount() : 0;
    g_app->getActions().cameraMultiShoot();
    guibench::run_until([] { return g_span.done; }, 300);
    if (!g_span.done || g_span.first_cpu < 0) {
      state.SkipWithError("the shot's photos did not all come");
      break;
    }
    state.SetIterationTime(double(g_span.last_cpu - g_span.first_cpu) / 1e9);
    longest = std::max(longest, g_span.longest_gap);
    wall += g_span.last_wall - g_span.first_wall;
  }
  state.counters["session"] = double(tl::array_size(tl::grid_photos(grid())));
  state.counters["longest_tick_gap_ms"] = double(longest) / 1e6;
  state.counters["wall_ms"] = double(wall) / 1e6 / double(std::max<int64_t>(1, state.iterations()));
}
BENCHMARK(Shot)->Arg(128)->Arg(10000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

TL_BENCH_RATIO(
    "UI thread from the first PhotoInfo to the last row shown, Shoot All of 128 cameras, session of "
    "10000 over 128 photos",
    "Shot/10000", "Shot/128", 1.5);

}  // namespace
