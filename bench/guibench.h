// Shared set-up of the desktop benchmarks: settings, log and photos in the
// run's own folder on Qt's offscreen platform, the runtime configured with
// the log silenced, and the application object started over a grid the
// benchmark fills itself.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "appcontext.h"
#include "appinfo.h"
#include "gui/app/guiapplication.h"
#include "gui/app/iconset.h"
#include "gui/base/gridsignals.h"
#include "gui/base/guicontext.h"
#include "logic.h"
#include "resources.h"
#include "support.h"
#include "tl/core/context.h"
#include "tl/core/log.h"
#include "tl/core/runtime.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridphoto.h"

namespace guibench {

// HOME and the XDG folders under the run's temporary folder, never the user's.
inline void private_home() {
  const std::string home = tlbench::temp_root() + "/home";
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/share").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// The product record, the configuration and the application context, with
// every log module silenced so figures are not the terminal's.
inline void quiet_context(appcontext_t& ctx) {
  appinfo_set(vistrel4_appinfo);
  tl::configure(vistrel4_appinfo.name, vistrel4_appinfo.version, 0);
  appcontext_init(ctx);
  for (unsigned m = 0; m < tl::LOG_NUM_MODULES; ++m) tl::log_enable_bits(0xFF, tl::logmodule_t(m), false);
}

// The application object over `grid`, started, its ticks doing nothing and
// no tray. The models and panels hear of `grid`'s changes through a bridge
// of their own, which goes with the application object (before the grid);
// the forms find their icons where the program's start points "icons:".
inline GUIApplication* start_app(appcontext_t& ctx, tl::grid_t& grid) {
  static int argc = 1;
  static char arg0[] = "vistrel4_bench";
  static char* argv[] = {arg0, nullptr};
  QDir::setSearchPaths(QStringLiteral("icons"),
                       QStringList{QString::fromUtf8(tl::dirname_cstr(tl::get_datadir())), QStringLiteral(":")});
  gui_set_grid(&grid);
  GUIApplication::setTrayProbe([] { return false; });
  GUIApplication::setUpdateFunction([](int64_t, tl::timeunit_t) -> uint16_t { return 0; });
  GUIApplication* app = new GUIApplication(argc, argv);
  gui_set_grid_signals(new GridSignals(grid, app));
  appcontext_logic(ctx)->gui = app;
  app->start();
  return app;
}

// The desktop as the program runs it: the application context with
// `cameras` simulated cameras, the logic started, the log silenced, the
// application object (no tray) with the icon set, started. Qt keeps argc.
inline GUIApplication* start_desktop(appcontext_t& ctx, const char* cameras) {
  static int argc = 1;
  static char arg0[] = "vistrel4_bench";
  static char* argv[] = {arg0, nullptr};
  appinfo_set(vistrel4_appinfo);
  tl::configure(vistrel4_appinfo.name, vistrel4_appinfo.version, 0);
  tlbench::set_setting("tlcamera.num_test_devices", cameras);
  appcontext_init(ctx);
  logic_start(*appcontext_logic(ctx));
  for (unsigned m = 0; m < tl::LOG_NUM_MODULES; ++m) tl::log_enable_bits(0xFF, tl::logmodule_t(m), false);
  GUIApplication::setTrayProbe([] { return false; });
  GUIApplication* app = new GUIApplication(argc, argv);
  appcontext_logic(ctx)->gui = app;
  resources_load(*appcontext_resources(ctx));
  app->start();
  return app;
}

// Runs the application's events (its own timer's ticks among them) until
// `done` holds or `limit_s` seconds passed; true when it holds. The thread
// sleeps while nothing comes, as in the program's event loop: processEvents
// given a time limit never waits (Qt ignores WaitForMoreEvents then) and
// would spin the thread whose CPU the benchmarks measure.
template <typename F>
bool run_until(F done, int64_t limit_s) {
  QElapsedTimer clock;
  clock.start();
  QTimer wake;  // the limit is seen even when no event comes
  wake.start(50);
  while (!done() && clock.elapsed() < limit_s * 1000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return done();
}

// The reverse of start_desktop.
inline void stop_desktop(appcontext_t& ctx, GUIApplication* app) {
  app->release();
  appcontext_logic(ctx)->gui = nullptr;
  delete app;
  resources_unload(*appcontext_resources(ctx));
  logic_stop(*appcontext_logic(ctx));
  appcontext_term(ctx);
}

// Photo i of a session as a camera names and describes it: a 6000 x 4000
// JPEG of 8 MB, a hundred to a batch; null when the grid refuses it. The
// caller sets where it is and what its sorts should see.
inline tl::gridphoto_t* session_photo(tl::grid_t& grid, int i) {
  tl::string_scope key;
  tl::string_setf(key, "bench-photo-%05d", i);
  tl::gridphoto_t* p = tl::grid_find_photo(grid, key, true);
  if (!p) return nullptr;
  tl::photo_t& ph = p->photo;
  tl::string_setf(ph.name, "ROLL42_%05d.JPG", i);
  tl::string_set(ph.session_name, "Wedding");
  tl::string_set(ph.aperture, "f/5.6");
  tl::string_set(ph.shutter_speed, "1/250");
  tl::string_set(ph.iso, "200");
  tl::string_set(ph.focal_length, "50mm");
  tl::string_set(ph.date_captured, "2024:05:01 10:11:12");
  ph.is_image = true;
  ph.width = 6000;
  ph.height = 4000;
  ph.format = tl::IMAGEFORMAT_JPEG;
  ph.file_size = 8000000 + uint64_t(i) * 1000;
  ph.batch_num = uint32_t(i / 100);
  ph.session_num = 1;
  return p;
}

}  // namespace guibench
