// The command object's state: construction, the selection slots, activation
// and viewing.
//
// [SECTION] Selection slots
// [SECTION] Activation and viewing
#include "gui/shell/actions.h"

#include <QMetaType>
#include <QVariant>
#include <QWidget>

#include "appcontext.h"
#include "gui/base/appsignals.h"
#include "gui/base/guicontext.h"
#include "gui/base/prompter.h"
#include "options.h"
#include "platformhelpers.h"
#include "tl/core/log.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridaction.h"

void actions_register_metatypes() { model_register_metatypes(); }

void actions_tell(const QString& text) {
  if (AppSignals* app = gui_app_signals()) Q_EMIT app->statusMessage(text.toUtf8().constData());
}

void actions_warn(const QString& text) {
  if (AppSignals* app = gui_app_signals()) Q_EMIT app->statusWarning(text);
}

int actions_connected_cameras(const tl::gridcameraselection_t& selection) {
  if (!tl::gridcameraselection_is_valid(selection)) return 0;
  tl::array_scope<tl::gridcamera_t*> list;
  tl::grid_computelist(gui_grid(), selection, list.get());
  int n = 0;
  for (const tl::gridcamera_t* c : list.get()) n += tl::grid_is_connected(c) ? 1 : 0;
  return n;
}

namespace {

// The record a model row stands for: its pointer at role 256 (Qt::UserRole).
template <typename T>
T* record_of(const QModelIndex& index) {
  return model_record<T>(index);
}

// The list slots' rule for nodes, photos and barcodes: none gives an empty
// Single, one a Single, several a Multiple (mode `multiple`) on the listed
// records, anchored on the first.
template <typename T, typename S>
void select_list(S& sel, T*& one, tl::array_t<T*>& list, uint32_t single, uint32_t multiple,
                 const QModelIndexList& indexes) {
  tl::array_clear(list);
  one = nullptr;
  if (indexes.size() < 2) {
    sel.mode = decltype(sel.mode)(single);
    if (indexes.size() == 1) one = record_of<T>(indexes.front());
    return;
  }
  sel.mode = decltype(sel.mode)(multiple);
  for (const QModelIndex& index : indexes)
    if (T* item = record_of<T>(index)) tl::array_append(list, item);
  one = tl::array_size(list) > 0 ? tl::array_get(list, 0) : nullptr;
}

}  // namespace

Actions::Actions(QObject* parent) : QObject(parent) {
  actions_register_metatypes();
  tl::gridbarcodeselection_init(m_barcodeSelection);
  tl::gridcameraselection_init(m_cameraSelection);
  tl::gridnodeselection_init(m_nodeSelection);
  tl::gridphotoselection_init(m_photoSelection);
  m_barcodeSelection.mode = tl::PHOTOSELECTION_Single;
  Q_EMIT barcodeSelectionChanged();
  selectCamera(nullptr);
  m_nodeSelection.mode = tl::GRIDNODESELECTIONMODE_Single;
  Q_EMIT nodeSelectionChanged();
  m_photoSelection.mode = tl::PHOTOSELECTION_Single;
  Q_EMIT photoSelectionChanged();
  // Whichever view's object shoots, the panels hear of it before the request.
  connect(this, &Actions::aboutToShoot, this, [] {
    if (AppSignals* app = gui_app_signals()) Q_EMIT app->shotRequested();
  });
}

Actions::~Actions() {
  tl::gridphotoselection_term(m_photoSelection);
  tl::gridnodeselection_term(m_nodeSelection);
  tl::gridcameraselection_term(m_cameraSelection);
  tl::gridbarcodeselection_term(m_barcodeSelection);
}

QWidget* Actions::senderWidget() const { return qobject_cast<QWidget*>(sender()); }

void Actions::nodeFollowsCamera(tl::gridcamera_t* camera) {
  if (!camera) return;
  tl::array_clear(m_nodeSelection.nodes);
  m_nodeSelection.mode = tl::GRIDNODESELECTIONMODE_Single;
  m_nodeSelection.node = camera->node;
  Q_EMIT nodeSelectionChanged();
}

// ---- [SECTION] Selection slots ------------------------------------------------------------------

void Actions::setCamera(tl::gridcamera_t* camera) {
  m_cameraSelection.camera = camera;
  Q_EMIT cameraSelectionChanged();
}

void Actions::selectBarcode(tl::gridbarcode_t* barcode) {
  tl::array_clear(m_barcodeSelection.barcodes);
  m_barcodeSelection.mode = tl::PHOTOSELECTION_Single;
  m_barcodeSelection.barcode_record = barcode;
  Q_EMIT barcodeSelectionChanged();
}

void Actions::selectBarcodeList(const QModelIndexList& selection) {
  select_list<tl::gridbarcode_t>(m_barcodeSelection, m_barcodeSelection.barcode_record, m_barcodeSelection.barcodes,
                                 tl::PHOTOSELECTION_Single, tl::PHOTOSELECTION_Multiple, selection);
  Q_EMIT barcodeSelectionChanged();
}

void Actions::selectCamera(tl::gridcamera_t* camera) {
  tl::array_clear(m_cameraSelection.cameras);
  tl::string_clear(m_cameraSelection.group);
  m_cameraSelection.mode = tl::CAMERASELECTION_Single;
  m_cameraSelection.camera = camera;
  nodeFollowsCamera(camera);
  Q_EMIT cameraSelectionChanged();
}

void Actions::selectAllCameras(tl::gridcamera_t* camera) {
  tl::array_clear(m_cameraSelection.cameras);
  tl::string_clear(m_cameraSelection.group);
  m_cameraSelection.mode = tl::CAMERASELECTION_All;
  m_cameraSelection.camera = camera;
  nodeFollowsCamera(camera);
  Q_EMIT cameraSelectionChanged();
}

void Actions::selectCameraGroup(const tl::string_t& group, tl::gridcamera_t* camera) {
  tl::array_clear(m_cameraSelection.cameras);
  tl::string_set(m_cameraSelection.group, group);
  m_cameraSelection.mode = tl::CAMERASELECTION_Group;
  m_cameraSelection.camera = camera;
  nodeFollowsCamera(camera);
  Q_EMIT cameraSelectionChanged();
}

void Actions::selectCameraList(const QModelIndexList& selection) {
  if (selection.size() == 1) {
    selectCamera(record_of<tl::gridcamera_t>(selection.front()));
    return;
  }
  tl::array_clear(m_cameraSelection.cameras);
  tl::string_clear(m_cameraSelection.group);
  if (selection.isEmpty()) {
    m_cameraSelection.mode = tl::CAMERASELECTION_Single;
    m_cameraSelection.camera = nullptr;
    Q_EMIT cameraSelectionChanged();
    return;
  }
  m_cameraSelection.mode = tl::CAMERASELECTION_Multiple;
  // The anchor is the first row's camera, even when that row has none.
  m_cameraSelection.camera = record_of<tl::gridcamera_t>(selection.front());
  for (const QModelIndex& index : selection)
    if (tl::gridcamera_t* c = record_of<tl::gridcamera_t>(index)) tl::array_append(m_cameraSelection.cameras, c);
  nodeFollowsCamera(m_cameraSelection.camera);
  Q_EMIT cameraSelectionChanged();
}

void Actions::selectNode(tl::gridnode_t* node) {
  tl::array_clear(m_nodeSelection.nodes);
  m_nodeSelection.mode = tl::GRIDNODESELECTIONMODE_Single;
  m_nodeSelection.node = node;
  Q_EMIT nodeSelectionChanged();
}

void Actions::selectNodeList(const QModelIndexList& selection) {
  select_list<tl::gridnode_t>(m_nodeSelection, m_nodeSelection.node, m_nodeSelection.nodes,
                              tl::GRIDNODESELECTIONMODE_Single, tl::GRIDNODESELECTIONMODE_Multiple, selection);
  Q_EMIT nodeSelectionChanged();
}

void Actions::selectPhoto(tl::gridphoto_t* photo) {
  tl::array_clear(m_photoSelection.photos);
  m_photoSelection.mode = tl::PHOTOSELECTION_Single;
  m_photoSelection.photo = photo;
  Q_EMIT photoSelectionChanged();
}

void Actions::setPhotoSelection(const tl::gridphotoselection_t& selection) {
  if (&selection == &m_photoSelection) return;
  if (!tl::array_set(m_photoSelection.photos, selection.photos)) tl::array_clear(m_photoSelection.photos);
  m_photoSelection.mode = selection.mode;
  m_photoSelection.photo = selection.photo;
  Q_EMIT photoSelectionChanged();
}

void Actions::selectPhotoList(const QModelIndexList& selection) {
  select_list<tl::gridphoto_t>(m_photoSelection, m_photoSelection.photo, m_photoSelection.photos,
                               tl::PHOTOSELECTION_Single, tl::PHOTOSELECTION_Multiple, selection);
  Q_EMIT photoSelectionChanged();
}

// ---- [SECTION] Activation and viewing -----------------------------------------------------------

void Actions::barcodeActivate(const QModelIndex& index) {
  tl::gridbarcode_t* barcode = record_of<tl::gridbarcode_t>(index);
  if (!barcode) return;
  selectBarcode(barcode);
  barcodeActivate();
}

// A camera row's activation does nothing: its cells are edited in place.
void Actions::cameraActivate(const QModelIndex&) {}

// A computer row's activation does nothing: its cells are edited in place.
void Actions::nodeActivate(const QModelIndex&) {}

void Actions::photoActivate(const QModelIndex& index) {
  tl::gridphoto_t* photo = record_of<tl::gridphoto_t>(index);
  if (!photo) return;
  const tl::photolocation_t location = photo->photo.location;
  if (location != tl::PHOTOLOCATION_Camera && location != tl::PHOTOLOCATION_LocalDisk) return;
  selectPhoto(photo);
  if (photo->is_saved)
    photoView();
  else
    photoDownload();
}

// The main window makes its photo display at start when the option asks for
// it (a change of the option waits for the next start) and only then hands
// the context its viewer.
bool Actions::hasPhotoDisplay() { return gui_photo_viewer().fn != nullptr; }

void Actions::showPhoto(tl::gridphoto_t* photo) {
  if (!hasPhotoDisplay()) {
    // Nothing is shown: the person is told, as for other commands with
    // nothing to do.
    if (AppSignals* app = gui_app_signals())
      Q_EMIT app->statusMessage(tr("Photo display is off (Options, then restart)").toUtf8().constData());
    return;
  }
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "viewing: %s", tl::string_cstr(photo->photo.name));
  Q_EMIT viewPhoto(photo);
  const guiphotoviewer_t& viewer = gui_photo_viewer();
  viewer.fn(viewer.user, photo);
}
