// CameraMenu: the right-click menu of cameras. It works on the current
// camera selection of one Actions object: opening it first makes the
// clicked row, the table's selection or the scene's camera that selection,
// then enables what makes sense for it; every item calls one Actions command.
//
// "Apply Preset" lists the presets sorted by name (case-sensitive) through
// the menu's own presets model, rebuilt when the presets list's version
// moved; an entry carries the preset's name, looked up again when it fires,
// so a preset removed meanwhile does nothing. "Select in Camera Controls"
// makes this menu's camera the application-wide anchor the camera controls
// follow. The enabled states are recomputed only when what decides them
// (camera, its status, the selection mode, mirror lock-up, whether presets
// exist, whether a computer owns the camera) changed. Main thread only.
#pragma once

#include <QMenu>
#include <QPoint>
#include <cstdint>

#include "tl/camera/cameraenums.h"
#include "tl/core/version.h"

class Actions;
class CameraPresetsModel;
class QAction;
class QItemSelection;
class QSortFilterProxyModel;
namespace tl {
struct gridcamera_t;
}

class CameraMenu : public QMenu {
  Q_OBJECT

 public:
  CameraMenu(Actions* actions, QWidget* parent);
  ~CameraMenu() override;
  CameraMenu(const CameraMenu&) = delete;
  CameraMenu& operator=(const CameraMenu&) = delete;

  // Selects the camera alone and opens the menu at a point on the screen.
  void popupForCamera(tl::gridcamera_t* camera, const QPoint& globalPos);

  QMenu* orientationMenu() const { return m_orientationMenu; }
  QMenu* presetsMenu() const { return m_presetsMenu; }

 public Q_SLOTS:
  void setCamera(const QItemSelection& selected, const QItemSelection& deselected);
  void popupFromTable(const QPoint& pos);
  void applyPreset();
  void setOrientation();
  void selectInCameraControls();

 protected Q_SLOTS:
  void updateForSelection();
  void updatePresetsMenu();
  void updateOrientationMenu();

 private:
  // Items 1 to 11, top to bottom.
  enum item_t {
    ITEM_Shoot,
    ITEM_Autofocus,
    ITEM_Connect,
    ITEM_Disconnect,
    ITEM_Identify,
    ITEM_Rename,
    ITEM_RenameNode,
    ITEM_SetGroup,
    ITEM_SetTriggerIndex,
    ITEM_SetOrientation,
    ITEM_ApplyPreset,
    NUM_ITEMS
  };

  Actions* m_actions;  // not owned
  CameraPresetsModel* m_presets;
  QSortFilterProxyModel* m_sortedPresets;
  QMenu* m_orientationMenu;
  QMenu* m_presetsMenu;
  QAction* m_items[NUM_ITEMS];
  QAction* m_selectInControls;
  tl::version_t m_presetsVersion;
  // What decided the states last time.
  tl::gridcamera_t* m_shown;
  tl::camerastatus_t m_status;
  uint32_t m_mode;
  bool m_mirrorLockup;
  bool m_hasPresets;
  bool m_hasNode;
};
