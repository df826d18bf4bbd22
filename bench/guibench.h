// Shared set-up of the desktop benchmarks: settings, log and photos in the
// run's own folder on Qt's offscreen platform, the runtime configured with
// the log silenced, and the application object started over a grid the
// benchmark fills itself.
#pragma once

#include <cstdlib>
#include <string>

#include "appcontext.h"
#include "appinfo.h"
#include "gui/app/guiapplication.h"
#include "gui/app/guicontext.h"
#include "logic.h"
#include "support.h"
#include "tl/core/log.h"
#include "tl/core/runtime.h"
#include "tl/grid/grid.h"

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
// no tray.
inline GUIApplication* start_app(appcontext_t& ctx, tl::grid_t& grid) {
  static int argc = 1;
  static char arg0[] = "vistrel4_bench";
  static char* argv[] = {arg0, nullptr};
  gui_set_grid(&grid);
  GUIApplication::setTrayProbe([] { return false; });
  GUIApplication::setUpdateFunction([](int64_t, tl::timeunit_t) -> uint16_t { return 0; });
  GUIApplication* app = new GUIApplication(argc, argv);
  appcontext_logic(ctx)->gui = app;
  app->start();
  return app;
}

}  // namespace guibench
