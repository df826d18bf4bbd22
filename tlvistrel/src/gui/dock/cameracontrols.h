// CameraControls: the "Camera Controls" panel. It chooses which cameras the
// app-wide Actions address (one camera, every camera of a group, or all of
// them, always anchored on one), offers Detect, Connect, Disconnect, Shoot,
// Auto Focus and Video, shows the anchor camera's power and storage, drives
// live view (on, zoom region, depth-of-field preview, six focus steps, the
// live-view and video frame rates), holds the bulb timer and hosts the
// fourteen property rows (camerapropertyrow.h) with their mismatch colours.
//
// The panel never talks to a camera: every control calls the app-wide
// Actions, which posts one grid request for the selection. Refreshing from
// the cameras never sends one (combos send on `activated`; check boxes and
// number boxes send on their change of state and are set with their signals
// blocked, so a key or a screen reader's toggle sends what a click does),
// and a refresh
// of an unchanged camera writes nothing to the widgets.
//
// The selection follows what the user picks in the camera list. In Single
// mode a lost anchor camera (the list leaves lost cameras out) stays
// selected, shown as "<name> (lost)" until its row returns, so the next
// Shoot never goes to a camera nobody chose. In Multiple and group mode,
// while the chosen camera is not connected, the panel anchors on the first
// connected camera of the selection, so its controls still act on the
// cameras that are there, and anchors on the chosen one again when it
// returns. A change of the list adopts its first camera only while there is
// no anchor. A selection made elsewhere (a table, the
// display) moves the list and refreshes the panel, sending nothing. The
// chosen group stays chosen while the group names change; a group that is
// gone falls back to one camera, as a saved one does at start.
//
// The frame-rate boxes take a typed number at Enter (arrows and the wheel
// still step). The window's property keys (A, S, I, E, Q, M, W) bring the
// dock forward and its row into view before the row takes the focus; a
// property row that is not on the screen takes no key. Main thread only.
#pragma once

#include <QWidget>
#include <cstdint>

#include "gui/dock/camerapropertyrow.h"
#include "gui/model/filteredcameramodel.h"
#include "tl/camera/camera.h"
#include "tl/core/version.h"
#include "tl/grid/gridoptions.h"

class Actions;
class AppSignals;
class QDockWidget;
class QMenu;
class QSpinBox;
namespace tl {
struct grid_t;
struct gridcamera_t;
struct gridwarnings_t;
}  // namespace tl
namespace Ui {
class CameraControls;
}

class CameraControls : public QWidget {
  Q_OBJECT

 public:
  using Mapping = CameraPropertyRow;

  // The camera update bits that change what the panel shows: Status,
  // Metadata, PropertyValue, PropertyRange, Power, DateTime, Capture,
  // Autofocus, LiveviewImage, LiveviewStatus, Video, Bulb, MirrorLockup,
  // MemoryCard.
  static constexpr uint32_t REFRESH_MASK = 0x3ffd8;

  explicit CameraControls(QWidget* parent = nullptr);
  ~CameraControls() override;

  Mapping& mapping(tl::camerapropertytype_t type) { return m_mappings[type]; }
  QSpinBox* liveviewFPS() const { return m_fps; }
  QSpinBox* videoFPS() const { return m_videoFps; }
  QMenu* liveviewMenu() const { return m_fpsMenu; }
  FilteredCameraModel& cameraModel() { return m_cameraModel; }

 public Q_SLOTS:
  void cameraAdded(tl::gridcamera_t* camera);
  void cameraUpdated(tl::gridcamera_t* camera, uint32_t flags);
  void warningsUpdated(const tl::gridwarnings_t& warnings);
  void handleCameraSelectionChanged();
  void handleCamerasChanged();
  void handleCameraList(int index);
  void handleMultiMode(bool isEnabled);
  void handleLimitToGroup(bool limitToGroup);
  void handleCameraGroup(const QString& group);
  void handleOptionsChanged();
  void selectAperture();
  void selectShutterSpeed();
  void selectISO();
  void selectExposure();
  void selectQuality();
  void selectProgramMode();
  void selectMeteringMode();
  void selectFocusMode();
  void selectDriveMode();
  void selectWhiteBalance();
  void selectColourTemperature();
  void selectStorage();
  void selectMirrorLockup();
  void selectPixelShiftMode();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The construction steps, in order: the form and its models; the
  // selection's own controls; the buttons, boxes and property rows to the
  // app-wide Actions; the grid's changes.
  void buildForm();
  void connectSelection();
  void connectActions(AppSignals& app);
  void connectPropertyRows(Actions* a);
  void listenToGrid();
  void updateSelection();
  void updateControls();
  void updateLiveviewControls(tl::gridcamera_t* connected);
  void updateProperties(tl::gridcamera_t* connected);
  void updateProperty(Mapping& row, tl::gridcamera_t* connected);
  // The list shows the anchor camera (or its placeholder); with `adopt` and no
  // anchor, the list's first camera becomes the anchor.
  void followAnchor(bool adopt);
  tl::gridcamera_t* listCamera(int row) const;
  // The camera a selection of that mode is anchored on: the chosen one, or in
  // Multiple and group mode while it is not connected, the first connected
  // camera of the selection in the list's order (none: the chosen one).
  tl::gridcamera_t* anchorFor(tl::gridcamera_t* chosen, tl::cameraselection_t mode, const tl::string_t& group) const;
  // The selection's anchor becomes anchorFor the chosen camera, sending nothing.
  void reanchor();
  void restoreSelection();
  // The chosen group left the groups model (a name changed elsewhere).
  void handleGroupGone(const QString& group);
  void select(tl::camerapropertytype_t type);
  // The dock the panel stands in (none in a test's bare panel).
  QDockWidget* dock() const;
  // The panel's dock to the front of its tab group, the row scrolled into view.
  void bringForward(QWidget* row);

  Ui::CameraControls* m_ui;
  QSpinBox* m_fps;
  QSpinBox* m_videoFps;
  QMenu* m_fpsMenu;
  FilteredCameraModel m_cameraModel;
  tl::grid_t* m_grid;  // the one it hears of (gui_grid_signals)
  Mapping m_mappings[tl::CAMERA_NUM_PROPERTIES];
  tl::version_t m_liveviewVersion;
  tl::gridcamera_t* m_chosen;  // the anchor the user (or a view elsewhere) chose
  bool m_selecting;            // the panel is setting the selection itself
  // What the refresh wrote last: written again only when it changes.
  int m_batteryIcon;
  QString m_powerText;
};
