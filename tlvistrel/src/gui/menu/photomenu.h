// PhotoMenu: the right-click menu of photos, on the photo selection of one
// Actions object: download, transfer, reshoot, view, rename, rescan, hide,
// delete, edit and browse, each enabled by where the photo is (camera, this
// disk, another computer's disk, gone), whether it is downloaded here, is an
// image, is hidden, and whether several photos are selected. The states are
// recomputed only when one of those changed. Main thread only.
#pragma once

#include <QMenu>
#include <QPoint>
#include <cstdint>

#include "tl/camera/cameraenums.h"

class Actions;
class QAction;
class QItemSelection;
namespace tl {
struct gridphoto_t;
struct gridphotoselection_t;
}  // namespace tl

// Whether Hide (hide true) or Unhide of a photo selection does something, the
// rule of this menu and of the Photos tab's Hide menu: one photo by whether
// it is hidden, several photos always, none never.
bool photomenu_hide_enabled(const tl::gridphotoselection_t& sel, const tl::gridphoto_t* photo, bool hide);

class PhotoMenu : public QMenu {
  Q_OBJECT

 public:
  PhotoMenu(Actions* actions, QWidget* parent);

  // Selects the photo alone and opens the menu at a point on the screen.
  void popupForPhoto(tl::gridphoto_t* photo, const QPoint& globalPos);

 public Q_SLOTS:
  void setPhoto(const QItemSelection& selected, const QItemSelection& deselected);
  void popupFromTable(const QPoint& pos);

 protected Q_SLOTS:
  void updateForSelection();

 private:
  enum item_t {
    ITEM_Download,
    ITEM_Transfer,
    ITEM_Reshoot,
    ITEM_View,
    ITEM_Rename,
    ITEM_RecomputeName,
    ITEM_ScanBarcode,
    ITEM_Hide,
    ITEM_Unhide,
    ITEM_Delete,
    ITEM_DeleteAndRollback,
    ITEM_Edit,
    ITEM_Browse,
    NUM_ITEMS
  };

  Actions* m_actions;  // not owned
  QAction* m_items[NUM_ITEMS];
  // What decided the states last time.
  tl::gridphoto_t* m_shown;
  tl::photolocation_t m_location;
  uint32_t m_mode;
  bool m_downloaded;
  bool m_image;
  bool m_hidden;
};
