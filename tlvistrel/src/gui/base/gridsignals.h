// GridSignals: the one road by which the desktop hears of grid changes. It
// holds a single client of one grid for its whole life (registered at
// construction, unregistered at destruction) and turns each callback a view
// hears into the Qt signal of the same name, so a model or panel connects
// once and Qt forgets the connection when either side goes: no unregister to
// forget.
//
// Which notice comes when:
// - cameraAdded, photoAdded, nodeAdded: a record is new to the grid;
// - cameraUpdated, photoUpdated, nodeUpdated, nodeStatsUpdated,
//   warningsUpdated, cameraGroupsUpdated: a record or list changed;
//   both inside the grid operation that made the change (below);
// - requestShotDone: a Shoot that came as a request (the External API, a
//   script, another computer) was answered, with the cameras it left out;
// - commandFailed: a camera command of this computer's user was refused by
//   a computer, with the cameras there it was for (one notice per computer);
// - a photo taken, saved or failing the filename validation is not bridged
//   here: the views act on it once the logic has logged it, and it comes as
//   AppSignals' photoTaken, photoSaved and filenameValidationFailed (held
//   while the window is built; see appsignals.h).
//
// Signals are emitted inside the grid operation that made the change, on
// the grid's thread, exactly where the callback ran; receivers connect with
// Qt::DirectConnection so the records they are handed are read at once, as
// they were by the hand-written clients this replaces. Main thread only.
//
// gui_grid_signals() is the bridge of the grid the views act on
// (gui_grid()): the desktop's own over the context's grid, made on first use
// and owned by the application object, or the one a test installed with its
// own grid.
#pragma once

#include <QObject>
#include <cstdint>

#include "tl/grid/gridclient.h"

namespace tl {
struct grid_t;
struct stringarray_t;
}  // namespace tl

class GridSignals : public QObject {
  Q_OBJECT

 public:
  // Registers with `grid`, which must outlive this.
  explicit GridSignals(tl::grid_t& grid, QObject* parent = nullptr);
  ~GridSignals() override;
  GridSignals(const GridSignals&) = delete;
  GridSignals& operator=(const GridSignals&) = delete;

  tl::grid_t& grid() const { return *m_grid; }

 Q_SIGNALS:
  void cameraAdded(tl::gridcamera_t* camera);
  void photoAdded(tl::gridphoto_t* photo);
  void nodeAdded(tl::gridnode_t* node);
  void cameraUpdated(tl::gridcamera_t* camera, uint32_t flags);  // cameraupdateflag_t bits
  void photoUpdated(tl::gridphoto_t* photo);
  void nodeUpdated(tl::gridnode_t* node);
  void nodeStatsUpdated(tl::gridnode_t* node);
  void warningsUpdated(const tl::gridwarnings_t& warnings);
  void cameraGroupsUpdated();
  void requestShotDone(const tl::stringarray_t& notFired, uint32_t numSelected);
  void commandFailed(uint16_t msgId, const tl::stringarray_t& cameraKeys);  // msgId: a tl::gridmsg_t

 private:
  tl::grid_t* m_grid;
  tl::gridclient_t m_client;
};

// The bridge of gui_grid(). The desktop's own goes with the application
// object (or at the latest with QCoreApplication).
GridSignals& gui_grid_signals();
// A test's bridge over the grid it installed with gui_set_grid; null: the
// desktop's own again.
void gui_set_grid_signals(GridSignals* bridge);
