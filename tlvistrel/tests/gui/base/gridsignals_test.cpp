// The grid's bridge to Qt over a real grid: what the grid announces arrives as
// the signal of its name with the grid's own record, inside the operation;
// the bridge's client goes with it; the views' bridge follows the grid in use.
#include <gtest/gtest.h>

#include <vector>

#include "desktoptest.h"
#include "grid_net_support.h"
#include "gui/base/gridsignals.h"
#include "gui/base/guicontext.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridtask.h"

namespace {

struct heard_t {
  std::vector<tl::gridcamera_t*> added;
  std::vector<std::pair<tl::gridcamera_t*, uint32_t>> updated;
  std::vector<tl::gridphoto_t*> photos;
  std::vector<tl::gridnode_t*> stats;
  int warnings = 0;
};

void listen(GridSignals& bridge, heard_t& heard) {
  QObject::connect(&bridge, &GridSignals::cameraAdded, [&heard](tl::gridcamera_t* c) { heard.added.push_back(c); });
  QObject::connect(&bridge, &GridSignals::cameraUpdated,
                   [&heard](tl::gridcamera_t* c, uint32_t flags) { heard.updated.emplace_back(c, flags); });
  QObject::connect(&bridge, &GridSignals::photoAdded, [&heard](tl::gridphoto_t* p) { heard.photos.push_back(p); });
  QObject::connect(&bridge, &GridSignals::nodeStatsUpdated, [&heard](tl::gridnode_t* n) { heard.stats.push_back(n); });
  QObject::connect(&bridge, &GridSignals::warningsUpdated, [&heard](const tl::gridwarnings_t&) { ++heard.warnings; });
}

}  // namespace

// Each change is heard once, with its record, before the grid call returns;
// the bridge is one client of the grid, gone with it, after which a change
// reaches nobody (the sanitizer would see a call into the freed bridge).
TEST(GridSignals, ChangesArriveAsSignalsWhileTheBridgeLives) {
  gridtest::gridnet_t net;
  gridtest::testgrid_t& g = net.add("127.0.0.1", 0);
  const size_t clients = tl::array_size(g.grid.clients);
  heard_t heard;
  {
    GridSignals bridge(g.grid);
    EXPECT_EQ(&bridge.grid(), &g.grid);
    EXPECT_EQ(tl::array_size(g.grid.clients), clients + 1);
    listen(bridge, heard);
    tl::gridcamera_t* camera = tl::grid_find_camera(g.grid, gridtest::text("gs-cam"), true);
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(heard.added.size(), 1u);
    EXPECT_EQ(heard.added[0], camera);
    tl::gridtask_camera_updated(g.grid, camera, tl::CAMERAUPDATEFLAG_Status, 0, 0, false);
    ASSERT_EQ(heard.updated.size(), 1u);
    EXPECT_EQ(heard.updated[0].first, camera);
    EXPECT_EQ(heard.updated[0].second, uint32_t(tl::CAMERAUPDATEFLAG_Status));
    tl::gridphoto_t* photo = tl::grid_find_photo(g.grid, gridtest::text("gs-photo"), true);
    ASSERT_EQ(heard.photos.size(), 1u);
    EXPECT_EQ(heard.photos[0], photo);
    tl::gridtask_warnings_updated(g.grid, g.grid.warnings);
    EXPECT_EQ(heard.warnings, 1);
    // Every callback of the client is the bridge's (here the one the grid
    // calls without a task of its own).
    for (tl::gridclient_t* c : g.grid.clients)
      if (c->user == &bridge) c->node_stats_updated(c->user, tl::grid_local_node(g.grid));
    ASSERT_EQ(heard.stats.size(), 1u);
    EXPECT_EQ(heard.stats[0], tl::grid_local_node(g.grid));
    // A Shoot a request asked for, answered: the keys it left out, as given.
    tl::stringarray_scope keys;
    tl::stringarray_append(keys, "Nikon|D5300|GS_1");
    const tl::stringarray_t* heard_keys = nullptr;
    uint32_t heard_selected = 0;
    QObject::connect(&bridge, &GridSignals::requestShotDone, [&](const tl::stringarray_t& k, uint32_t n) {
      heard_keys = &k;
      heard_selected = n;
    });
    for (tl::gridclient_t* c : g.grid.clients)
      if (c->user == &bridge) c->request_shot_done(c->user, keys, 7);
    EXPECT_EQ(heard_keys, &keys.get());
    EXPECT_EQ(heard_selected, 7u);
  }
  EXPECT_EQ(tl::array_size(g.grid.clients), clients);
  tl::grid_find_camera(g.grid, gridtest::text("gs-cam-after"), true);
  EXPECT_EQ(heard.added.size(), 1u);
}

// The views' bridge is the one of the grid in use: a test's grid brings its
// own, and when it goes the desktop's own (over the context's grid) is back.
TEST(GridSignals, TheViewsBridgeFollowsTheGridInUse) {
  GridSignals& desktop = gui_grid_signals();
  EXPECT_EQ(&desktop.grid(), &gui_grid());
  EXPECT_EQ(&gui_grid_signals(), &desktop);
  gridtest::gridnet_t net;
  gridtest::testgrid_t& g = net.add("127.0.0.1", 0);
  {
    desktoptest::grid_in_use in_use(g.grid);
    GridSignals& mine = gui_grid_signals();
    EXPECT_NE(&mine, &desktop);
    EXPECT_EQ(&mine.grid(), &g.grid);
    heard_t heard;
    listen(mine, heard);
    tl::gridcamera_t* camera = tl::grid_find_camera(g.grid, gridtest::text("gs-in-use"), true);
    ASSERT_EQ(heard.added.size(), 1u);
    EXPECT_EQ(heard.added[0], camera);
  }
  EXPECT_EQ(&gui_grid_signals(), &desktop);
}
