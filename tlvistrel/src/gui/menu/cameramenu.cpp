/*
 * Builds the camera context menu and keeps its entries in step with the selected cameras. A table
 * selection, a table's menu request or a single camera first goes to the Actions object, then
 * updateForSelection reads the selection back from there and enables or disables entries, so the
 * order of those two steps matters. The plain entries trigger Actions slots directly, while
 * presets and orientations go through slots here that read the value stored in the triggering
 * entry. The state last shown is cached, and an unchanged state leaves the entries alone.
 */
#include "gui/menu/cameramenu.h"

#include <QAction>
#include <QSortFilterProxyModel>

#include "appcontext.h"
#include "gui/base/guicontext.h"
#include "gui/base/modelroles.h"
#include "gui/menu/menutable.h"
#include "gui/model/camerapresetsmodel.h"
#include "gui/model/modelformat.h"
#include "gui/shell/actions.h"
#include "platformhelpers.h"
#include "presets.h"
#include "tl/core/debug.h"
#include "tl/grid/gridcamera.h"

namespace {

// The Set Orientation entries: None and the three turns.
const tl::orientation_t k_orientations[] = {tl::ORIENTATION_None, tl::ORIENTATION_Rotate90, tl::ORIENTATION_Rotate180,
                                            tl::ORIENTATION_Rotate270};

}  // namespace

CameraMenu::CameraMenu(Actions* actions, QWidget* parent)
    : QMenu(parent),
      m_actions(actions),
      m_presets(nullptr),
      m_sortedPresets(nullptr),
      m_orientationMenu(nullptr),
      m_presetsMenu(nullptr),
      m_items{},
      m_selectInControls(nullptr),
      m_shown(nullptr),
      m_status(tl::CAMERASTATUS_Unknown),
      m_mode(0),
      m_mirrorLockup(false),
      m_hasPresets(false),
      m_hasNode(false) {
  tl::version_init(m_presetsVersion);
  m_presets = new CameraPresetsModel(this);
  m_sortedPresets = new QSortFilterProxyModel(this);
  m_sortedPresets->setDynamicSortFilter(true);
  m_sortedPresets->setSortCaseSensitivity(Qt::CaseSensitive);
  m_sortedPresets->setSourceModel(m_presets);
  m_sortedPresets->sort(0, Qt::AscendingOrder);

  // m_items is filled from this table while updateForSelection picks entries by ITEM_ index, so a
  // row added or moved here must keep the two in step.
  menutable_add(*this, staticMetaObject, m_actions,
                {{QT_TR_NOOP("Shoot"), &Actions::cameraShoot, RESOURCE_Camera},
                 {QT_TR_NOOP("Auto Focus"), &Actions::cameraAutofocus, RESOURCE_CameraLens},
                 {QT_TR_NOOP("Connect"), &Actions::cameraConnect, RESOURCE_Plus},
                 {QT_TR_NOOP("Disconnect"), &Actions::cameraDisconnect, RESOURCE_Minus},
                 {QT_TR_NOOP("Identify"), &Actions::cameraIdentify, RESOURCE_Question},
                 {QT_TR_NOOP("Rename"), &Actions::cameraRename, RESOURCE_EditSignature},
                 {QT_TR_NOOP("Rename Node"), &Actions::nodeRename, RESOURCE_EditSignature},
                 {QT_TR_NOOP("Set Group"), &Actions::cameraSetGroup, RESOURCE_EditSignature},
                 {QT_TR_NOOP("Set Trigger Index"), &Actions::cameraSetTriggerIndex, RESOURCE_TriggerIndex}},
                m_items);
  m_orientationMenu = addMenu(modelformat_icon(RESOURCE_ArrowCircle), tr("Set Orientation"));
  // The submenu's own action goes into m_items, so the whole submenu is enabled and disabled like
  // a plain entry.
  m_items[ITEM_SetOrientation] = m_orientationMenu->menuAction();
  m_presetsMenu = addMenu(modelformat_icon(RESOURCE_DocumentTask), tr("Apply Preset"));
  m_items[ITEM_ApplyPreset] = m_presetsMenu->menuAction();
  // Kept out of m_items, so the loops that disable entries do not touch it.
  m_selectInControls = addAction(tr("Select in Camera Controls"));
  connect(m_selectInControls, &QAction::triggered, this, &CameraMenu::selectInCameraControls);
  // Matches the null m_shown: with no camera selected updateForSelection returns early and relies
  // on the entries being disabled already.
  for (QAction* item : m_items) item->setEnabled(false);
  // A camera's status can change while its selection does not, so the entries are checked again
  // each time the menu opens.
  connect(this, &QMenu::aboutToShow, this, &CameraMenu::updateForSelection);
  updateOrientationMenu();
}

CameraMenu::~CameraMenu() { tl::version_term(m_presetsVersion); }

// Must be reached through a signal, since sender() tells which table the rows belong to.
void CameraMenu::setCamera(const QItemSelection& selected, const QItemSelection&) {
  m_actions->selectCameraList(menutable_rows(sender(), selected));
  updateForSelection();
}

void CameraMenu::popupFromTable(const QPoint& pos) {
  QModelIndexList rows;
  QPoint at;
  if (!menutable_request(sender(), pos, rows, at)) return;
  m_actions->selectCameraList(rows);
  updateForSelection();
  popup(at);
}

void CameraMenu::popupForCamera(tl::gridcamera_t* camera, const QPoint& globalPos) {
  m_actions->selectCamera(camera);
  updateForSelection();
  popup(globalPos);
}

// The entry carries the preset's name as its data. A call that does not come from an action, or an
// empty name, does nothing.
void CameraMenu::applyPreset() {
  QAction* action = qobject_cast<QAction*>(sender());
  if (!action) return;
  const QString name = action->data().toString();
  if (name.isEmpty()) return;
  tl::string_scope wanted;
  string_set(wanted, name);
  appcontext_scope ctx;
  presets_t& presets = *appcontext_presets(ctx);
  // Found by name again: the entry may outlive its preset.
  for (uint64_t i = 0; i < presets_num(presets); ++i) {
    camerapreset_t* preset = presets_get(presets, i);
    if (preset && tl::string_eq(preset->name, wanted)) {
      presets_activate(presets, preset, *m_actions);
      return;
    }
  }
}

void CameraMenu::setOrientation() {
  QAction* action = qobject_cast<QAction*>(sender());
  if (!action) return;
  // Data that does not hold an orientation falls back to None.
  const QVariant data = action->data();
  const tl::orientation_t orientation =
      data.canConvert<tl::orientation_t>() ? data.value<tl::orientation_t>() : tl::ORIENTATION_None;
  m_actions->cameraSetOrientation(orientation);
}

void CameraMenu::selectInCameraControls() {
  // m_actions may differ from the shared Actions object, so the camera is handed over from one to
  // the other.
  Actions* shared = gui_actions();
  if (!TL_ASSERT(shared != nullptr)) return;
  shared->setCamera(m_actions->camera());
}

void CameraMenu::updateForSelection() {
  // Comes first because hasPresets below is read from the submenu's entries.
  updatePresetsMenu();
  const tl::gridcameraselection_t& sel = m_actions->cameraSelection();
  tl::gridcamera_t* c = m_actions->camera();
  if (!c) {
    if (m_shown) {
      m_shown = nullptr;
      for (QAction* item : m_items) item->setEnabled(false);
    }
    return;
  }
  const bool hasPresets = !m_presetsMenu->actions().isEmpty();
  const bool mirrorLockup = c->camera.mirrorlockup.is_enabled;
  const bool hasNode = c->node != nullptr;
  // m_shown is tested as well as the values: after the selection was empty the entries are
  // disabled, and a camera with the same state as before must still enable them.
  if (m_shown && c->camera.status == m_status && uint32_t(sel.mode) == m_mode && mirrorLockup == m_mirrorLockup &&
      hasPresets == m_hasPresets && hasNode == m_hasNode) {
    m_shown = c;
    return;
  }
  m_shown = c;
  m_status = c->camera.status;
  m_mode = uint32_t(sel.mode);
  m_mirrorLockup = mirrorLockup;
  m_hasPresets = hasPresets;
  m_hasNode = hasNode;

  // With several cameras the status of the current one is ignored: Connect and Disconnect are both
  // offered, and the two rename entries are disabled.
  const bool several = sel.mode != tl::CAMERASELECTION_Single;
  const tl::camerastatus_t s = c->camera.status;
  // A status the menu does not know is treated as a camera out of reach.
  const bool away = !several && (s == tl::CAMERASTATUS_Absent || s == tl::CAMERASTATUS_Lost ||
                                 !tl::camerastatus_is_valid(s) || s == tl::CAMERASTATUS_Unknown);
  const bool disconnected = !several && s == tl::CAMERASTATUS_Disconnected;
  // Any known status other than those above counts as connected. A single disconnected camera with
  // a node gets Connect, Rename and Rename Node, but not Shoot or Disconnect.
  const bool connected = several || (!away && !disconnected);
  // Mirror lockup is read from the current camera even when several are selected, and then blocks
  // Shoot for all of them.
  m_items[ITEM_Shoot]->setEnabled(connected && !mirrorLockup);
  m_items[ITEM_Autofocus]->setEnabled(connected);
  m_items[ITEM_Connect]->setEnabled(several || disconnected);
  m_items[ITEM_Disconnect]->setEnabled(connected);
  m_items[ITEM_Identify]->setEnabled(connected);
  m_items[ITEM_Rename]->setEnabled(!several);
  // A camera no computer owns has no node to rename.
  m_items[ITEM_RenameNode]->setEnabled(!several && !away && hasNode);
  m_items[ITEM_SetGroup]->setEnabled(true);
  m_items[ITEM_SetTriggerIndex]->setEnabled(true);
  m_items[ITEM_SetOrientation]->setEnabled(true);
  m_items[ITEM_ApplyPreset]->setEnabled(connected && hasPresets);
}

void CameraMenu::updatePresetsMenu() {
  appcontext_scope ctx;
  const tl::version_t& version = *presets_version(*appcontext_presets(ctx));
  // Called on every selection change and opening, so the submenu is rebuilt only when the presets'
  // version differs from the one stored.
  if (!tl::version_cas(m_presetsVersion, version)) return;
  m_presetsMenu->clear();
  // Rows come from the sorting proxy. The order is case-sensitive, so "Zoo" comes before "apple".
  for (int row = 0; row < m_sortedPresets->rowCount(); ++row) {
    const QString name = m_sortedPresets->index(row, 0).data(Qt::DisplayRole).toString();
    QAction* entry = m_presetsMenu->addAction(name);
    // The name is stored, not a pointer to the preset, so an entry left over from a removed preset
    // finds nothing in applyPreset.
    entry->setData(name);
    connect(entry, &QAction::triggered, this, &CameraMenu::applyPreset);
  }
}

// The choices are fixed, so the constructor's one call is enough.
void CameraMenu::updateOrientationMenu() {
  menutable_set_choices(*m_orientationMenu, k_orientations, &tl::orientation_to_str, this, &CameraMenu::setOrientation);
}
