// The commands on photos.
#include <QWidget>
#include <vector>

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
  // Initialised before the mode is set; the destructor ends the selection on every way out of the
  // command.
  allphotos() {
    tl::gridphotoselection_init(sel);
    sel.mode = tl::PHOTOSELECTION_All;
  }
  ~allphotos() { tl::gridphotoselection_term(sel); }
  allphotos(const allphotos&) = delete;
  allphotos& operator=(const allphotos&) = delete;
  tl::gridphotoselection_t sel;
};

// May be called only while the gui application exists, which the assertion checks. It is the
// parent for the rollback question, and for failure messages when no widget sent the command.
QWidget* main_window() {
  TL_ASSERT(gui_app() != nullptr);
  return gui_window();
}

QString warning_title() {
  const appinfo_t* info = appinfo_get();
  // Without application info the name is left empty, so a title can still be made.
  return QObject::tr("%1 Warning").arg(info ? to_QString(info->name) : QString());
}

// The mode alone is not enough, as a Single selection may hold no photo. Callers dereference
// sel.photo without a further test once this is true.
bool is_single(const tl::gridphotoselection_t& sel) { return sel.mode == tl::PHOTOSELECTION_Single && sel.photo; }

// The photos a selection covers, empty for one that covers none.
void photos_listed(const tl::gridphotoselection_t& sel, tl::array_t<tl::gridphoto_t*>& out) {
  // Cleared before the validity test, so that an invalid selection gives an empty list and not
  // what was in it before.
  tl::array_clear(out);
  if (tl::gridphotoselection_is_valid(sel)) tl::grid_computelist(gui_grid(), sel, out);
}

// Those of them that a Delete would remove: the ones not Deleted already.
int photos_not_deleted(const tl::array_t<tl::gridphoto_t*>& photos) {
  // Of five photos with two Deleted this gives 3. The delete commands show that number in their
  // question, and take 0 as a reason not to ask.
  int n = 0;
  for (const tl::gridphoto_t* p : photos) n += p->photo.location != tl::PHOTOLOCATION_Deleted ? 1 : 0;
  return n;
}

QString photos_text(int n) { return n == 1 ? QObject::tr("1 photo") : QObject::tr("%1 photos").arg(n); }

}  // namespace

void Actions::photoDownload() {
  // Only a photo still on a camera is downloaded.
  tl::array_scope<tl::gridphoto_t*> photos;
  photos_listed(m_photoSelection, photos.get());
  bool on_camera = false;
  // One photo on a camera is enough to go ahead. The grid then gets the selection as it stands,
  // with photos already downloaded still in it.
  for (const tl::gridphoto_t* p : photos.get()) on_camera = on_camera || p->photo.location == tl::PHOTOLOCATION_Camera;
  if (!on_camera) {
    // An empty list and one that is fully downloaded both end here, and the list tells which of
    // the two it was.
    actions_tell(tl::array_is_empty(photos.get()) ? tr("No photo selected")
                                                  : tr("Every selected photo is already downloaded"));
    return;
  }
  tl::grid_download(gui_grid(), m_photoSelection);
}
void Actions::photoTransfer() { tl::grid_transfer(gui_grid(), m_photoSelection); }

void Actions::photoReshoot() {
  Q_EMIT aboutToShoot();
  tl::grid_reshoot(gui_grid(), m_photoSelection);
}

void Actions::photoView() {
  tl::gridphoto_t* photo = m_photoSelection.photo;
  // The same conditions as for viewing from a barcode: one photo that is an image and has been
  // saved.
  if (m_photoSelection.mode != tl::PHOTOSELECTION_Single || !photo || !photo->photo.is_image || !photo->is_saved)
    return;
  showPhoto(photo);
}

void Actions::photoRename() {
  if (!is_single(m_photoSelection)) return;
  tl::gridphoto_t* photo = m_photoSelection.photo;
  // A photo that was given no name is offered its computed name as the starting point, so the user
  // can edit what the grid worked out.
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
  // The scanner takes one photo at a time, so the selection is walked here: All goes through the
  // grid's own list, Multiple through the selection's list, and any other mode but Single scans
  // nothing.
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

// Goes straight to the grid without a count or a message; only the unhide commands report what
// they did.
void Actions::photoHide() { tl::grid_hide(gui_grid(), m_photoSelection, true); }

namespace {

// Unhides the hidden photos of a selection and says how many, or that none was hidden.
void unhide_photos(const tl::gridphotoselection_t& sel, bool all) {
  tl::array_scope<tl::gridphoto_t*> photos;
  photos_listed(sel, photos.get());
  int hidden = 0;
  for (const tl::gridphoto_t* p : photos.get()) hidden += p->photo.is_hidden ? 1 : 0;
  if (hidden == 0) {
    // Two things choose among four texts: whether any photo was covered, and whether the command
    // was for all photos or for the selected ones.
    if (tl::array_is_empty(photos.get()))
      actions_tell(all ? QObject::tr("No photos to unhide") : QObject::tr("No photo selected"));
    else
      actions_tell(all ? QObject::tr("No photo is hidden") : QObject::tr("No selected photo is hidden"));
    return;
  }
  // The hidden photos were counted before this call, because it changes the very flags that the
  // count reads.
  tl::grid_hide(gui_grid(), sel, false);
  actions_tell(QObject::tr("%1 shown again").arg(photos_text(hidden)));
}

// What a Delete did: the photos it took, a file at a photo's path that is
// no longer the photo's own (the user's, a copy), which stays, and photos
// kept whole because their folder is not there (their disk absent), as the
// log says. After a rollback (`rolledBackTo`: the photo's name) the numbers
// went back too.
void tell_deleted(int deleted, const tl::griddeletion_t& done, const QString& rolledBackTo = QString()) {
  // The text starts with the number deleted, and each thing that stayed is added to it. Two
  // deleted and one file left gives "2 photos deleted; 1 file left: not the photo's own".
  QString text = rolledBackTo.isEmpty()
                     ? QObject::tr("%1 deleted").arg(photos_text(deleted))
                     : QObject::tr("Rolled back to %1: %2 deleted").arg(rolledBackTo, photos_text(deleted));
  if (done.left == 1) text += QObject::tr("; 1 file left: not the photo's own");
  if (done.left > 1) text += QObject::tr("; %1 files left: not the photos' own").arg(qulonglong(done.left));
  // Two deleted and one kept gives "2 photos deleted; 1 photo kept: its folder is not there". With
  // nothing deleted or left and no rollback, the second half stands alone instead of following "0
  // photos deleted".
  if (done.kept > 0) {
    const QString kept = done.kept == 1
                             ? QObject::tr("1 photo kept: its folder is not there")
                             : QObject::tr("%1 photos kept: their folder is not there").arg(qulonglong(done.kept));
    // Nothing went: the kept photos are the news.
    text = deleted == 0 && done.left == 0 && rolledBackTo.isEmpty() ? kept : QObject::tr("%1; %2").arg(text, kept);
  }
  if (done.away > 0) {
    const QString away =
        done.away == 1 ? QObject::tr("1 photo kept: its computer cannot be reached")
                       : QObject::tr("%1 photos kept: their computer cannot be reached").arg(qulonglong(done.away));
    // This test includes done.kept as well, or the part added just above would be overwritten.
    // With one kept, two away and nothing else, the text is "1 photo kept: its folder is not
    // there; 2 photos kept: their computer cannot be reached".
    text = deleted == 0 && done.left == 0 && done.kept == 0 && rolledBackTo.isEmpty()
               ? away
               : QObject::tr("%1; %2").arg(text, away);
  }
  actions_tell(text);
}

// Of `photos`, those that read Deleted now but not in `before` (a photo
// that came since was not the command's).
int photos_now_deleted(const tl::array_t<tl::gridphoto_t*>& photos, const std::vector<bool>& before) {
  int n = 0;
  // Photos are matched by position, so entry i of both lists has to be the same photo and the
  // order must not change in between. The bound on before.size() leaves out photos added at the
  // end since. If before is true, false, false and all three are Deleted now, the result is 2.
  for (uint64_t i = 0; i < tl::array_size(photos) && i < before.size(); ++i)
    n += !before[size_t(i)] && tl::array_get(photos, i)->photo.location == tl::PHOTOLOCATION_Deleted ? 1 : 0;
  return n;
}

// The snapshot that photos_now_deleted compares with. It belongs after the user's answer and right
// before the deletion, so that photos deleted by something else while the question stood open are
// not counted as the command's.
std::vector<bool> photos_deleted_before(const tl::array_t<tl::gridphoto_t*>& photos) {
  std::vector<bool> out;
  out.reserve(size_t(tl::array_size(photos)));
  for (const tl::gridphoto_t* p : photos) out.push_back(p->photo.location == tl::PHOTOLOCATION_Deleted);
  return out;
}

}  // namespace

void Actions::photoUnhide() { unhide_photos(m_photoSelection, false); }

void Actions::photoDelete() {
  tl::array_scope<tl::gridphoto_t*> photos;
  photos_listed(m_photoSelection, photos.get());
  // Decides whether to ask at all and is the number in the question for several photos. It is not
  // reused in the report, since a deletion may keep some of the photos.
  const int n = photos_not_deleted(photos.get());
  if (n == 0) {
    actions_tell(tl::array_is_empty(photos.get())    ? tr("No photo selected")
                 : tl::array_size(photos.get()) == 1 ? tr("The selected photo is deleted already")
                                                     : tr("The selected photos are deleted already"));
    return;
  }
  if (m_photoSelection.mode == tl::PHOTOSELECTION_Single) {
    tl::gridphoto_t* photo = m_photoSelection.photo;
    // One photo's files go wherever they are: it is asked once, like several.
    const QString text = tr("This will delete photo '%1' and its files, on the camera and on this computer.\n"
                            "Are you sure you want to continue?")
                             .arg(to_QString(photo->photo.name));
    if (prompter().message(senderWidget(), QMessageBox::Warning, tr("Delete photo"), text,
                           QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) != QMessageBox::Ok)
      return;
  } else if (!gui_confirm(GUICONFIRMATION_Delete, n)) {
    return;
  }
  const std::vector<bool> before = photos_deleted_before(photos.get());
  const tl::griddeletion_t done = tl::grid_delete(gui_grid(), m_photoSelection);
  // The number deleted comes from comparing the photos before and after; the grid's result is read
  // only for what stayed behind.
  tell_deleted(photos_now_deleted(photos.get(), before), done);
}

void Actions::photoDeleteAndRollback() {
  if (!is_single(m_photoSelection)) return;
  const QString text = tr("This will delete photo '%1' and all subsequent photos, and rollback to before they were "
                          "taken.\nAre you sure you want to continue?")
                           .arg(to_QString(m_photoSelection.photo->photo.name));
  if (prompter().message(main_window(), QMessageBox::Critical, warning_title(), text,
                         QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoButton) != QMessageBox::Ok)
    return;
  // Every photo, as the rollback takes those after it wherever they stand.
  const tl::array_t<tl::gridphoto_t*>& photos = tl::grid_photos(gui_grid());
  const std::vector<bool> before = photos_deleted_before(photos);
  // Taken before the rollback, so that the report does not depend on what the rollback does to the
  // photo or to the selection.
  const QString name = to_QString(m_photoSelection.photo->photo.name);
  const tl::griddeletion_t done = tl::grid_delete_and_rollback(gui_grid(), m_photoSelection);
  tell_deleted(photos_now_deleted(photos, before), done, name);
}

void Actions::photoEdit() {
  if (!is_single(m_photoSelection)) return;
  const tl::filename_t& file = m_photoSelection.photo->photo.file;
  QString why;
  bool opened = false;
  {
    // The inner block ends the context before a failure message can open, so it is not held while
    // a dialog waits. The result and the reason are declared outside to outlive it.
    appcontext_scope ctx;
    const options_t& options = *appcontext_options(ctx);
    // The custom editor is used only when its option is on; otherwise the document is launched
    // without naming a program.
    opened = options.useCustomEditor ? launch_document(file, options.customEditor, &why) : launch_document(file, &why);
  }
  // A command that no widget sent still needs a parent for its message, so the main window takes
  // its place.
  if (!opened) prompter_open_failed(senderWidget() ? senderWidget() : main_window(), why);
}

// Opens the folder of a single selected photo if it exists, and otherwise the photo folder of the
// options, so the command also works with no photo or several selected. `shown` means that the
// first folder was tried, not that it opened: if that launch fails, the second folder is not tried
// and the failure is reported.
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

void Actions::photoDownloadAll() {
  // Only a photo still on a camera is downloaded.
  bool on_camera = false;
  const tl::array_t<tl::gridphoto_t*>& photos = tl::grid_photos(gui_grid());
  // Reads the grid's own list, which needs no selection, and stops at the first photo still on a
  // camera, since one is enough to make the download worth asking for.
  for (uint64_t i = 0; i < tl::array_size(photos) && !on_camera; ++i)
    on_camera = tl::array_get(photos, i)->photo.location == tl::PHOTOLOCATION_Camera;
  if (!on_camera) {
    actions_tell(tl::array_is_empty(photos) ? tr("No photos to download") : tr("Every photo is already downloaded"));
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
  // Shares the path of the selected photos; true changes only the wording used when there is
  // nothing to unhide.
  unhide_photos(all.sel, true);
}

void Actions::photoDeleteAll() {
  const tl::array_t<tl::gridphoto_t*>& photos = tl::grid_photos(gui_grid());
  // An empty grid and one whose photos are all Deleted both give 0 and get the same message, where
  // photoDelete tells the two apart.
  const int n = photos_not_deleted(photos);
  if (n == 0) {
    actions_tell(tr("No photos to delete"));
    return;
  }
  if (!gui_confirm(GUICONFIRMATION_DeleteAll, n)) return;
  // Taken after the question is answered, so a photo that came in while it stood open is in the
  // snapshot and is counted if the deletion takes it.
  const std::vector<bool> before = photos_deleted_before(photos);
  allphotos all;
  const tl::griddeletion_t done = tl::grid_delete(gui_grid(), all.sel);
  tell_deleted(photos_now_deleted(photos, before), done);
}

void Actions::photoRestoreAll() {
  // The restore runs without a question. Only a result of 0 is told; a restore that brought
  // something back is not announced here.
  if (tl::grid_restore(gui_grid()) == 0) actions_tell(tr("Nothing to restore"));
}
void Actions::photoCancelTransfers() { tl::grid_cancel_transfers(gui_grid()); }
