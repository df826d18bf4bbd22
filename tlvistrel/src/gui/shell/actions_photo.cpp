// The commands on photos.
#include <QWidget>

#include "appcontext.h"
#include "appinfo.h"
#include "barcode.h"
#include "gui/base/appsignals.h"
#include "gui/base/guicontext.h"
#include "gui/base/prompter.h"
#include "gui/shell/actions.h"
#include "options.h"
#include "platformhelpers.h"
#include "tl/core/debug.h"
#include "tl/core/file.h"
#include "tl/core/ownfolder.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridaction.h"
#include "tl/grid/gridfile.h"
#include "tl/grid/gridupdate.h"

namespace {

// A selection of every photo, for the length of one command.
struct allphotos {
  allphotos() {
    tl::gridphotoselection_init(sel);
    sel.mode = tl::PHOTOSELECTION_All;
  }
  ~allphotos() { tl::gridphotoselection_term(sel); }
  allphotos(const allphotos&) = delete;
  allphotos& operator=(const allphotos&) = delete;
  tl::gridphotoselection_t sel;
};

QWidget* main_window() {
  TL_ASSERT(gui_app() != nullptr);
  return gui_window();
}

QString warning_title() {
  const appinfo_t* info = appinfo_get();
  return QObject::tr("%1 Warning").arg(info ? to_QString(info->name) : QString());
}

bool is_single(const tl::gridphotoselection_t& sel) { return sel.mode == tl::PHOTOSELECTION_Single && sel.photo; }

}  // namespace

void Actions::photoDownload() { tl::grid_download(gui_grid(), m_photoSelection); }
void Actions::photoTransfer() { tl::grid_transfer(gui_grid(), m_photoSelection); }

void Actions::photoReshoot() {
  Q_EMIT aboutToShoot();
  tl::grid_reshoot(gui_grid(), m_photoSelection);
}

void Actions::photoView() {
  tl::gridphoto_t* photo = m_photoSelection.photo;
  if (m_photoSelection.mode != tl::PHOTOSELECTION_Single || !photo || !photo->photo.is_image || !photo->is_saved)
    return;
  showPhoto(photo);
}

void Actions::photoRename() {
  if (!is_single(m_photoSelection)) return;
  tl::gridphoto_t* photo = m_photoSelection.photo;
  const tl::string_t& shown = tl::string_not_empty(photo->photo.name) ? photo->photo.name : photo->photo.computed_name;
  QString name = to_QString(shown);
  if (!prompter().text(senderWidget(), tr("Rename Photo"), tr("Specify new name for photo:"), name)) return;
  tl::string_scope text;
  string_set(text, name);
  tl::grid_rename_photo(gui_grid(), photo, text);
}

void Actions::photoRecomputeName() {
  // Every photo of the selection (the grid walks a list or all of them).
  if (!tl::gridphotoselection_is_valid(m_photoSelection)) return;
  tl::grid_recompute_name(gui_grid(), m_photoSelection);
}

void Actions::photoScanBarcode() {
  if (!tl::gridphotoselection_is_valid(m_photoSelection)) return;
  appcontext_scope ctx;
  barcode_t& barcode = *appcontext_barcode(ctx);
  switch (m_photoSelection.mode) {
    case tl::PHOTOSELECTION_All: {
      const tl::array_t<tl::gridphoto_t*>& photos = tl::grid_photos(gui_grid());
      for (uint64_t i = 0; i < tl::array_size(photos); ++i) barcode_scan(barcode, tl::array_get(photos, i));
      break;
    }
    case tl::PHOTOSELECTION_Multiple:
      for (uint64_t i = 0; i < tl::array_size(m_photoSelection.photos); ++i)
        barcode_scan(barcode, tl::array_get(m_photoSelection.photos, i));
      break;
    case tl::PHOTOSELECTION_Single: barcode_scan(barcode, m_photoSelection.photo); break;
    default: break;
  }
}

void Actions::photoHide() { tl::grid_hide(gui_grid(), m_photoSelection, true); }
void Actions::photoUnhide() { tl::grid_hide(gui_grid(), m_photoSelection, false); }

namespace {
void tell(const QString& text);

// The photos are deleted; a file at a photo's path that is no longer the
// photo's own (the user's, a copy) stays, and a photo whose folder is not
// there (its disk absent) is kept whole; the corner says so, as the log does.
void tell_left(const tl::griddeletion_t& done) {
  if (done.left == 1) tell(QObject::tr("1 file left: not the photo's own"));
  if (done.left > 1) tell(QObject::tr("%1 files left: not the photos' own").arg(done.left));
  actions_tell_kept(done.kept);
}
}  // namespace

void Actions::photoDelete() {
  if (m_photoSelection.mode == tl::PHOTOSELECTION_Single) {
    tl::gridphoto_t* photo = m_photoSelection.photo;
    if (!photo) return;
    // One photo's files go wherever they are: it is asked once, like several.
    const QString text = tr("This will delete photo '%1' and its files, on the camera and on this computer.\n"
                            "Are you sure you want to continue?")
                             .arg(to_QString(photo->photo.name));
    if (prompter().message(senderWidget(), QMessageBox::Warning, tr("Delete photo"), text,
                           QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) != QMessageBox::Ok)
      return;
  } else if (!gui_confirm(GUICONFIRMATION_Delete)) {
    return;
  }
  tell_left(tl::grid_delete(gui_grid(), m_photoSelection));
}

void Actions::photoDeleteAndRollback() {
  if (!is_single(m_photoSelection)) return;
  const QString text = tr("This will delete photo '%1' and all subsequent photos, and rollback to before they were "
                          "taken.\nAre you sure you want to continue?")
                           .arg(to_QString(m_photoSelection.photo->photo.name));
  if (prompter().message(main_window(), QMessageBox::Critical, warning_title(), text,
                         QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoButton) != QMessageBox::Ok)
    return;
  tell_left(tl::grid_delete_and_rollback(gui_grid(), m_photoSelection));
}

void Actions::photoEdit() {
  if (!is_single(m_photoSelection)) return;
  const tl::filename_t& file = m_photoSelection.photo->photo.file;
  QString why;
  bool opened = false;
  {
    appcontext_scope ctx;
    const options_t& options = *appcontext_options(ctx);
    opened = options.useCustomEditor ? launch_document(file, options.customEditor, &why) : launch_document(file, &why);
  }
  if (!opened) prompter_open_failed(senderWidget() ? senderWidget() : main_window(), why);
}

void Actions::photoBrowse() {
  QString why;
  bool opened = false;
  bool shown = false;
  if (is_single(m_photoSelection)) {
    const tl::dirname_t& folder = tl::filename_dir(m_photoSelection.photo->photo.file);
    if (tl::dirname_is_valid(folder) && tl::filesys_exists(folder)) {
      opened = launch_browser(folder, &why);
      shown = true;
    }
  }
  if (!shown) {
    appcontext_scope ctx;
    const tl::dirname_t& photos = appcontext_options(ctx)->photoPath;
    tl::ownfolder_make(photos);
    opened = launch_browser(photos, &why);
  }
  if (!opened) prompter_open_failed(senderWidget() ? senderWidget() : main_window(), why);
}

namespace {

// A command that had nothing to do says so where the person looks.
void tell(const QString& text) {
  if (AppSignals* app = gui_app_signals()) Q_EMIT app->statusMessage(text.toUtf8().constData());
}

}  // namespace

void actions_tell_kept(uint64_t kept) {
  if (kept == 1) tell(QObject::tr("1 photo kept: its folder is not there"));
  if (kept > 1) tell(QObject::tr("%1 photos kept: their folder is not there").arg(kept));
}

void Actions::photoDownloadAll() {
  // Only a photo still on a camera is downloaded.
  bool on_camera = false;
  const tl::array_t<tl::gridphoto_t*>& photos = tl::grid_photos(gui_grid());
  for (uint64_t i = 0; i < tl::array_size(photos) && !on_camera; ++i)
    on_camera = tl::array_get(photos, i)->photo.location == tl::PHOTOLOCATION_Camera;
  if (!on_camera) {
    tell(tl::array_is_empty(photos) ? tr("No photos to download") : tr("Every photo is already downloaded"));
    return;
  }
  allphotos all;
  tl::grid_download(gui_grid(), all.sel);
}

void Actions::photoTransferAll() {
  allphotos all;
  tl::grid_transfer(gui_grid(), all.sel);
}

void Actions::photoHideAll() {
  allphotos all;
  tl::grid_hide(gui_grid(), all.sel, true);
}

void Actions::photoUnhideAll() {
  allphotos all;
  tl::grid_hide(gui_grid(), all.sel, false);
}

void Actions::photoDeleteAll() {
  if (!gui_confirm(GUICONFIRMATION_DeleteAll)) return;
  allphotos all;
  tell_left(tl::grid_delete(gui_grid(), all.sel));
}

void Actions::photoRestoreAll() {
  if (tl::grid_restore(gui_grid()) == 0) tell(tr("Nothing to restore"));
}
void Actions::photoCancelTransfers() { tl::grid_cancel_transfers(gui_grid()); }
