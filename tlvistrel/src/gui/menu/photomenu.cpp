/*
 * Enables the photo commands by where the selected photo lies and what it is. Rows of a table, or
 * one photo, go to Actions first; updateForSelection() then reads the selection and its current
 * photo back, compares the deciding facts with those kept from last time and, on a difference,
 * works out a full set of states before touching the items. The items call Actions directly, so
 * the class takes no part once one is triggered.
 */
#include "gui/menu/photomenu.h"

#include <QAction>

#include "gui/base/modelroles.h"
#include "gui/menu/menutable.h"
#include "gui/shell/actions.h"
#include "tl/grid/gridphoto.h"

bool photomenu_hide_enabled(const tl::gridphotoselection_t& sel, const tl::gridphoto_t* photo, bool hide) {
  if (!photo || sel.mode == tl::PHOTOSELECTION_None) return false;
  if (sel.mode != tl::PHOTOSELECTION_Single) return true;
  // True when the command would change the photo: a visible one (is_hidden false) gives true for
  // Hide and false for Unhide.
  return photo->photo.is_hidden != hide;
}

PhotoMenu::PhotoMenu(Actions* actions, QWidget* parent)
    : QMenu(parent),
      m_actions(actions),
      m_items{},
      m_shown(nullptr),
      m_location(tl::PHOTOLOCATION_Unknown),
      m_mode(0),
      m_downloaded(false),
      m_image(false),
      m_hidden(false) {
  menutable_add(*this, staticMetaObject, m_actions,
                {{QT_TR_NOOP("Download"), &Actions::photoDownload, RESOURCE_DriveDownload},
                 {QT_TR_NOOP("Transfer"), &Actions::photoTransfer, RESOURCE_ComputerNetwork},
                 {QT_TR_NOOP("Reshoot with same name"), &Actions::photoReshoot, RESOURCE_Camera},
                 {QT_TR_NOOP("View"), &Actions::photoView, RESOURCE_ImageArrow},
                 {QT_TR_NOOP("Rename"), &Actions::photoRename, RESOURCE_EditSignature},
                 {QT_TR_NOOP("Recompute name"), &Actions::photoRecomputeName, RESOURCE_EditImageCenter},
                 {QT_TR_NOOP("Scan for barcode"), &Actions::photoScanBarcode, RESOURCE_Barcode},
                 {QT_TR_NOOP("Hide"), &Actions::photoHide, RESOURCE_Location4},
                 {QT_TR_NOOP("Unhide"), &Actions::photoUnhide, RESOURCE_Location4},
                 {QT_TR_NOOP("Delete"), &Actions::photoDelete, RESOURCE_Cross},
                 {QT_TR_NOOP("Delete and Rollback"), &Actions::photoDeleteAndRollback, RESOURCE_Cross},
                 {QT_TR_NOOP("Open in editor"), &Actions::photoEdit, RESOURCE_ImageEdit},
                 {QT_TR_NOOP("Browse to folder"), &Actions::photoBrowse, RESOURCE_FolderOpenImage}},
                m_items);
  // Agrees with m_shown starting as null: nothing can be triggered until a photo is selected.
  for (QAction* item : m_items) item->setEnabled(false);
  connect(this, &QMenu::aboutToShow, this, &PhotoMenu::updateForSelection);
}

void PhotoMenu::setPhoto(const QItemSelection& selected, const QItemSelection&) {
  m_actions->selectPhotoList(menutable_rows(sender(), selected));
  updateForSelection();
}

void PhotoMenu::popupFromTable(const QPoint& pos) {
  QModelIndexList rows;
  QPoint at;
  if (!menutable_request(sender(), pos, rows, at)) return;
  m_actions->selectPhotoList(rows);
  updateForSelection();
  popup(at);
}

void PhotoMenu::popupForPhoto(tl::gridphoto_t* photo, const QPoint& globalPos) {
  m_actions->selectPhoto(photo);
  updateForSelection();
  // popup() emits aboutToShow, which runs the update again; with nothing changed in between, the
  // comparison there ends it early.
  popup(globalPos);
}

void PhotoMenu::updateForSelection() {
  const tl::gridphotoselection_t& sel = m_actions->photoSelection();
  tl::gridphoto_t* p = m_actions->photo();
  if (!p) {
    if (m_shown) {
      m_shown = nullptr;
      for (QAction* item : m_items) item->setEnabled(false);
    }
    return;
  }
  const tl::photolocation_t location = p->photo.location;
  const bool downloaded = p->is_saved;
  const bool image = p->photo.is_image;
  const bool hidden = p->photo.is_hidden;
  // The photo itself is not compared: another photo with the same five facts has the same states,
  // so only m_shown moves on. A null m_shown forces the full pass, needed because the items were
  // disabled without the kept facts being cleared.
  if (m_shown && location == m_location && uint32_t(sel.mode) == m_mode && downloaded == m_downloaded &&
      image == m_image && hidden == m_hidden) {
    m_shown = p;
    return;
  }
  m_shown = p;
  m_location = location;
  m_mode = uint32_t(sel.mode);
  m_downloaded = downloaded;
  m_image = image;
  m_hidden = hidden;

  // Starts all false, so an item not named below ends up disabled. With several photos that is
  // View, Rename, Delete and Rollback, Open in editor and Browse to folder.
  bool on[NUM_ITEMS] = {};
  if (sel.mode != tl::PHOTOSELECTION_Single) {
    // Recompute name acts on each photo; a rollback goes back to before one
    // photo, so it asks for one.
    for (item_t i : {ITEM_Download, ITEM_Transfer, ITEM_Reshoot, ITEM_RecomputeName, ITEM_ScanBarcode, ITEM_Hide,
                     ITEM_Unhide, ITEM_Delete})
      on[i] = true;
  } else {
    on[ITEM_Hide] = photomenu_hide_enabled(sel, p, true);
    on[ITEM_Unhide] = photomenu_hide_enabled(sel, p, false);
    if (location == tl::PHOTOLOCATION_Camera) {
      on[ITEM_Download] = true;
      on[ITEM_Reshoot] = image;
      on[ITEM_Rename] = on[ITEM_RecomputeName] = on[ITEM_Delete] = on[ITEM_DeleteAndRollback] = true;
    } else if (location == tl::PHOTOLOCATION_LocalDisk) {
      // Not yet saved here, the photo can be transferred but not opened: Transfer is on while
      // View, Scan for barcode, Edit and Browse are off. Once saved this turns round, with View
      // and Scan for barcode also asking for an image.
      on[ITEM_Transfer] = !downloaded;
      on[ITEM_Reshoot] = image;
      on[ITEM_View] = downloaded && image;
      on[ITEM_Rename] = on[ITEM_RecomputeName] = on[ITEM_Delete] = on[ITEM_DeleteAndRollback] = true;
      on[ITEM_ScanBarcode] = downloaded && image;
      on[ITEM_Edit] = on[ITEM_Browse] = downloaded;
    }
    // Orphaned, Deleted and a location the menu does not know: only Hide or Unhide.
  }
  for (int i = 0; i < NUM_ITEMS; ++i) m_items[i]->setEnabled(on[i]);
}
