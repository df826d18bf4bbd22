/*
 * Turns a grid client's callbacks into Qt signals and picks the bridge that callers connect to. A
 * callback finds its bridge through the client's user pointer and emits at once, so direct
 * receivers finish before it returns. A test's bridge wins over the desktop's, which is built on
 * first request and then reused.
 */
#include "gui/base/gridsignals.h"

#include <QCoreApplication>

#include "appcontext.h"
#include "gui/base/guicontext.h"
#include "tl/core/debug.h"
#include "tl/grid/grid.h"

namespace {

GridSignals* g_desktop = nullptr;  // over the context's grid
GridSignals* g_test_signals = nullptr;

// The callbacks capture nothing, so the user pointer is their only way back to the bridge.
GridSignals& of(void* user) { return *static_cast<GridSignals*>(user); }

}  // namespace

GridSignals::GridSignals(tl::grid_t& grid, QObject* parent) : QObject(parent), m_grid(&grid) {
  tl::gridclient_init(m_client);
  m_client.user = this;
  m_client.camera_added = [](void* u, tl::gridcamera_t* c) { Q_EMIT of(u).cameraAdded(c); };
  m_client.photo_added = [](void* u, tl::gridphoto_t* p) { Q_EMIT of(u).photoAdded(p); };
  m_client.node_added = [](void* u, tl::gridnode_t* n) { Q_EMIT of(u).nodeAdded(n); };
  m_client.camera_updated = [](void* u, tl::gridcamera_t* c, uint32_t flags) { Q_EMIT of(u).cameraUpdated(c, flags); };
  m_client.photo_updated = [](void* u, tl::gridphoto_t* p) { Q_EMIT of(u).photoUpdated(p); };
  m_client.node_updated = [](void* u, tl::gridnode_t* n) { Q_EMIT of(u).nodeUpdated(n); };
  m_client.node_stats_updated = [](void* u, tl::gridnode_t* n) { Q_EMIT of(u).nodeStatsUpdated(n); };
  m_client.warnings_updated = [](void* u, const tl::gridwarnings_t& w) { Q_EMIT of(u).warningsUpdated(w); };
  m_client.camera_groups_updated = [](void* u) { Q_EMIT of(u).cameraGroupsUpdated(); };
  m_client.request_shot_done = [](void* u, const tl::stringarray_t& keys, uint32_t n) {
    Q_EMIT of(u).requestShotDone(keys, n);
  };
  m_client.command_failed = [](void* u, uint16_t id, const tl::stringarray_t& keys) {
    Q_EMIT of(u).commandFailed(id, keys);
  };
  // Registration comes last, once the user pointer and the callbacks are in place, so the grid
  // never holds a half-filled client.
  tl::grid_register(*m_grid, &m_client);
}

GridSignals::~GridSignals() {
  // The grid lets go of the client before the client is torn down, so the grid must still be alive
  // here.
  tl::grid_unregister(*m_grid, &m_client);
  tl::gridclient_term(m_client);
  // Either pointer may name this object; clearing it makes the next gui_grid_signals() fall back
  // or build anew rather than return freed memory.
  if (g_desktop == this) g_desktop = nullptr;
  if (g_test_signals == this) g_test_signals = nullptr;
}

GridSignals& gui_grid_signals() {
  GridSignals* bridge = g_test_signals;
  if (!bridge) {
    if (!g_desktop) {
      // Its grid lives until the runtime ends, after the application object.
      appcontext_scope ctx;
      // Without an application instance the parent below would be null and nothing would own the
      // bridge.
      TL_ASSERT(QCoreApplication::instance() != nullptr);
      g_desktop = new GridSignals(*appcontext_grid(ctx), QCoreApplication::instance());
    }
    bridge = g_desktop;
  }
  // A grid installed without its bridge would go unheard.
  TL_ASSERT(&bridge->grid() == &gui_grid());
  return *bridge;
}

// The pointer is borrowed; destroying an installed bridge clears it.
void gui_set_grid_signals(GridSignals* bridge) { g_test_signals = bridge; }
