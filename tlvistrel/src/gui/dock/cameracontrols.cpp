/*
 * Drives one form that shows the state of a single anchor camera and sends the user's choices to
 * the shared Actions object as commands. Two flows meet here. User input goes from a widget's
 * signal to an Actions slot or to updateSelection, while grid and selection signals come back
 * through updateControls, which rewrites the widgets from the anchor. m_selecting breaks the loop
 * between them for the selection, and signal blockers do so for the live-view and video controls.
 * m_chosen remembers the camera picked, and the anchor held by Actions may be a connected
 * substitute for it while several cameras are selected.
 */
#include "gui/dock/cameracontrols.h"

#include <QComboBox>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QScrollArea>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTimer>
#include <QWidgetAction>

#include "appcontext.h"
#include "gui/base/appsignals.h"
#include "gui/base/gridsignals.h"
#include "gui/base/guicontext.h"
#include "gui/base/modelroles.h"
#include "gui/base/warningcolour.h"
#include "gui/model/cameragroupchoice.h"
#include "gui/model/cameragroupsmodel.h"
#include "gui/shell/actions.h"
#include "options.h"
#include "platformhelpers.h"
#include "resources.h"
#include "tl/camera/camerametadata.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridcamera.h"
#include "ui_cameracontrols.h"

namespace {

// The camera table's "Name" column, which the camera list shows.
constexpr int NAME_COLUMN = 1;
// Serves twice, as the maximum of both frame-rate boxes and as the clamp in set_value, so a
// reported rate always fits the box's upper end.
constexpr int FPS_MAX = 30;
// Both %1 marks take the same colour, because one arg() call replaces every occurrence of the
// lowest-numbered mark.
const char* const WARNING_STYLE = "QLabel { color: %1; } QGroupBox::title { color: %1; }";

// These small setters write only on a difference. updateControls runs on every relevant report, so
// a refresh that changes nothing leaves the widgets alone.
void enable(QWidget* w, bool on) {
  if (w->isEnabled() != on) w->setEnabled(on);
}
void check(QAbstractButton* b, bool on) {
  if (b->isChecked() != on) b->setChecked(on);
}
// The comparison is done unsigned, before the cast, so a report too large for an int ends at the
// limit instead of turning negative: 24 stays 24, while 60 becomes 30.
void set_value(QSpinBox* spin, uint32_t value) {
  const int v = value > uint32_t(FPS_MAX) ? FPS_MAX : int(value);
  if (spin->value() != v) spin->setValue(v);
}

// The battery picture for the anchor camera's power.
resourceentry_t battery_icon(tl::camerapowersource_t source, int32_t level) {
  // On mains power the level is ignored, and a source that is neither mains nor battery shows as
  // unknown whatever level comes with it.
  if (source == tl::CAMERAPOWERSOURCE_AC) return RESOURCE_BatteryPlug;
  if (source != tl::CAMERAPOWERSOURCE_Battery) return RESOURCE_BatteryUnknown;
  // The tests run from high to low, so each bound belongs to the picture it names: 90 is full, 89
  // and 35 are the plain battery, 34 and 10 are low, and 9 or less is empty.
  if (level >= 90) return RESOURCE_BatteryFull;
  if (level >= 35) return RESOURCE_Battery;
  if (level >= 10) return RESOURCE_BatteryLow;
  return RESOURCE_BatteryEmpty;
}

bool listed(const tl::array_t<tl::gridcamera_t*>& cameras, const tl::gridcamera_t* camera) {
  for (const tl::gridcamera_t* c : cameras)
    if (c == camera) return true;
  return false;
}

}  // namespace

// The order matters: the widgets must exist before anything connects to them, and the connections
// must stand before the saved selection is restored, since restoring relies on the toggle handlers
// to set which group controls are enabled. The icon starts at -1, which is no index into the
// resource entries, so the first refresh always sets a picture.
CameraControls::CameraControls(QWidget* parent)
    : QWidget(parent),
      m_ui(new Ui::CameraControls),
      m_fps(nullptr),
      m_videoFps(nullptr),
      m_fpsMenu(nullptr),
      m_cameraModel(nullptr),
      m_grid(&gui_grid()),
      m_chosen(nullptr),
      m_selecting(false),
      m_batteryIcon(-1) {
  tl::version_init(m_liveviewVersion);
  buildForm();
  connectSelection();
  AppSignals* app = gui_app_signals();
  if (TL_ASSERT(app != nullptr)) connectActions(*app);
  listenToGrid();
  // buildForm checked the single-camera button before any handler was connected, so
  // handleMultiMode has not run yet and the group controls are switched off by hand.
  m_ui->checkLimitToGroup->setEnabled(false);
  m_ui->comboCameraGroup->setEnabled(false);
  // Gives the selection a camera first if there is none, so that restoreSelection has one to use
  // as its anchor.
  followAnchor(true);
  restoreSelection();
  // Applies the warning styles for the current options and ends in updateControls, which completes
  // the first refresh.
  handleOptionsChanged();
}

void CameraControls::buildForm() {
  m_ui->setupUi(this);
  // The frame-rate boxes drop down from the live-view Settings button.
  m_fps = m_ui->spinLiveviewFPS;
  m_videoFps = m_ui->spinLiveviewVideoFPS;
  // The form's limit is the one the camera reports are clamped to.
  for (QSpinBox* box : {m_fps, m_videoFps}) box->setMaximum(FPS_MAX);
  // QWidgetAction takes the popup out of the form and owns it from here on. m_fps and m_videoFps
  // point at boxes looked up before that and stay valid, since the move changes only their parent.
  m_fpsMenu = new QMenu(this);
  QWidgetAction* action = new QWidgetAction(m_fpsMenu);
  action->setDefaultWidget(m_ui->fpsPopup);
  m_fpsMenu->addAction(action);
  m_ui->buttonLiveviewSettings->setMenu(m_fpsMenu);
  // Icon-only buttons: a screen reader reads what the tooltip says.
  for (QPushButton* b : findChildren<QPushButton*>())
    if (b->text().isEmpty() && !b->toolTip().isEmpty() && b->accessibleName().isEmpty())
      b->setAccessibleName(b->toolTip());

  // Lost and absent cameras are filtered out of the list, so the anchor can be a camera that has
  // no row; followAnchor then shows it as placeholder text.
  m_cameraModel.showLost(false);
  m_cameraModel.showAbsent(false);
  m_cameraModel.filterGroup(false);
  // With dynamic sorting a renamed camera moves to its new place by itself. Rows are therefore no
  // lasting handle on a camera, and this class keeps pointers and looks the row up each time.
  m_cameraModel.setDynamicSortFilter(true);
  m_cameraModel.setSortCaseSensitivity(Qt::CaseSensitive);
  m_cameraModel.sort(NAME_COLUMN, Qt::AscendingOrder);
  m_ui->comboCameraList->setModel(&m_cameraModel);
  m_ui->comboCameraList->setModelColumn(NAME_COLUMN);
  if (CameraGroupsModel* groups = gui_camera_groups_model()) m_ui->comboCameraGroup->setModel(groups);
  // Done while no selection handler is connected, so building the form sends no selection.
  m_ui->radioSingleCamera->setChecked(true);
}

void CameraControls::connectSelection() {
  // A change of the group names elsewhere keeps the chosen group chosen.
  connect(new CameraGroupChoice(m_ui->comboCameraGroup), &CameraGroupChoice::gone, this,
          &CameraControls::handleGroupGone);
  // The user's choice alone changes the selection: a row that moves or goes
  // while the list refreshes must not retarget the next Shoot.
  connect(m_ui->comboCameraList, QOverload<int>::of(&QComboBox::activated), this, &CameraControls::handleCameraList);
  // One signal covers both directions, as handleMultiMode receives false when the user goes back
  // to a single camera.
  connect(m_ui->radioMultipleCameras, &QRadioButton::toggled, this, &CameraControls::handleMultiMode);
  connect(m_ui->checkLimitToGroup, &QCheckBox::toggled, this, &CameraControls::handleLimitToGroup);
  connect(m_ui->comboCameraGroup, &QComboBox::currentTextChanged, this, &CameraControls::handleCameraGroup);
  // A row that comes or goes shifts the ones after it and can change the combo box's current row,
  // so the anchor is looked up again after each such change, as it is after a reset or a new sort
  // order.
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(&m_cameraModel, signal, this, [this] { followAnchor(true); });
  connect(&m_cameraModel, &QAbstractItemModel::modelReset, this, [this] { followAnchor(true); });
  connect(&m_cameraModel, &QAbstractItemModel::layoutChanged, this, [this] { followAnchor(true); });
}

void CameraControls::connectActions(AppSignals& app) {
  Actions* a = gui_actions();
  connect(m_ui->buttonDetect, &QPushButton::clicked, a, &Actions::detectCameras);
  connect(m_ui->buttonConnect, &QPushButton::clicked, a, &Actions::cameraConnect);
  connect(m_ui->buttonDisconnect, &QPushButton::clicked, a, &Actions::cameraDisconnect);
  connect(m_ui->buttonShoot, &QPushButton::clicked, a, &Actions::cameraShoot);
  connect(m_ui->buttonAutofocus, &QPushButton::clicked, a, &Actions::cameraAutofocus);
  connect(m_ui->buttonFocusNear1, &QPushButton::clicked, a, &Actions::cameraLiveviewFocusNear1);
  connect(m_ui->buttonFocusNear2, &QPushButton::clicked, a, &Actions::cameraLiveviewFocusNear2);
  connect(m_ui->buttonFocusNear3, &QPushButton::clicked, a, &Actions::cameraLiveviewFocusNear3);
  connect(m_ui->buttonFocusFar1, &QPushButton::clicked, a, &Actions::cameraLiveviewFocusFar1);
  connect(m_ui->buttonFocusFar2, &QPushButton::clicked, a, &Actions::cameraLiveviewFocusFar2);
  connect(m_ui->buttonFocusFar3, &QPushButton::clicked, a, &Actions::cameraLiveviewFocusFar3);
  // On the change of state, as a key, a screen reader's toggle or a click
  // makes it; refreshes from the camera set them with their signals blocked.
  connect(m_ui->checkLiveview, &QCheckBox::toggled, a, &Actions::cameraEnableLiveview);
  connect(m_ui->checkZoom, &QCheckBox::toggled, a, &Actions::cameraEnableLiveviewZoom);
  connect(m_ui->checkDOF, &QCheckBox::toggled, a, &Actions::cameraEnableLiveviewDOF);
  // Fires on a change made in code too, which is why updateControls blocks this button's signals
  // while it shows the camera's video state.
  connect(m_ui->buttonVideo, &QPushButton::toggled, a, &Actions::cameraEnableVideo);
  connect(m_ui->spinBulbTimer, QOverload<double>::of(&QDoubleSpinBox::valueChanged), a, &Actions::cameraSetBulbTimer);
  // valueChanged does not tell typing from setValue, so without the blockers in
  // updateLiveviewControls a reported rate would go straight back to the cameras as a command.
  connect(m_fps, QOverload<int>::of(&QSpinBox::valueChanged), a, &Actions::cameraSetLiveviewFPS);
  connect(m_videoFps, QOverload<int>::of(&QSpinBox::valueChanged), a, &Actions::cameraSetLiveviewVideoFPS);
  // A state the camera refuses is put back by its next report.
  for (QAbstractButton* b :
       {static_cast<QAbstractButton*>(m_ui->checkLiveview), static_cast<QAbstractButton*>(m_ui->checkZoom),
        static_cast<QAbstractButton*>(m_ui->checkDOF)})
    connect(b, &QAbstractButton::toggled, this, [this] { tl::version_init(m_liveviewVersion); });
  // Resetting the remembered version makes the next report count as new in updateLiveviewControls,
  // even if the camera refused the value and its status version never moved.
  for (QSpinBox* s : {m_fps, m_videoFps})
    connect(s, QOverload<int>::of(&QSpinBox::valueChanged), this, [this] { tl::version_init(m_liveviewVersion); });
  connect(&app, &AppSignals::optionsChanged, this, &CameraControls::handleOptionsChanged);
  connect(&app, &AppSignals::camerasChanged, this, &CameraControls::handleCamerasChanged);
  connect(a, &Actions::cameraSelectionChanged, this, &CameraControls::handleCameraSelectionChanged);

  connectPropertyRows(a);
  // The grid's bulb interval starts at the box's 5 seconds.
  a->cameraSetBulbTimer(m_ui->spinBulbTimer->value());
}

// Binds each property to its row of widgets and its Actions slots. The table is indexed by the
// numeric value of camerapropertytype_t, so its entries must stand in the order of that
// enumeration: two swapped entries would show one property and set another.
void CameraControls::connectPropertyRows(Actions* a) {
  // Null buttons and null step slots mark a property that can only be chosen from its list; the
  // loop below tests for them before connecting.
  struct rowtable_t {
    QWidget* label;
    QComboBox* combo;
    QPushButton* decrement;
    QPushButton* increment;
    void (Actions::*set)(const QString&);
    void (Actions::*decr)();
    void (Actions::*incr)();
  };
  // The array is sized by the property count, so an entry left out at the end compiles and leaves
  // a row of null pointers, whose combo box is then used without a test.
  const rowtable_t rows[tl::CAMERA_NUM_PROPERTIES] = {
      {m_ui->labelAperture, m_ui->comboAperture, m_ui->buttonDecrAperture, m_ui->buttonIncrAperture,
       &Actions::cameraSetAperture, &Actions::cameraDecrAperture, &Actions::cameraIncrAperture},
      {m_ui->labelShutterSpeed, m_ui->comboShutterSpeed, m_ui->buttonDecrShutterSpeed, m_ui->buttonIncrShutterSpeed,
       &Actions::cameraSetShutterSpeed, &Actions::cameraDecrShutterSpeed, &Actions::cameraIncrShutterSpeed},
      {m_ui->labelISO, m_ui->comboISO, m_ui->buttonDecrISO, m_ui->buttonIncrISO, &Actions::cameraSetISO,
       &Actions::cameraDecrISO, &Actions::cameraIncrISO},
      {m_ui->labelExposure, m_ui->comboExposure, m_ui->buttonDecrExposure, m_ui->buttonIncrExposure,
       &Actions::cameraSetExposure, &Actions::cameraDecrExposure, &Actions::cameraIncrExposure},
      {m_ui->labelQuality, m_ui->comboQuality, nullptr, nullptr, &Actions::cameraSetQuality, nullptr, nullptr},
      {m_ui->labelProgramMode, m_ui->comboProgramMode, nullptr, nullptr, &Actions::cameraSetProgramMode, nullptr,
       nullptr},
      {m_ui->labelMeteringMode, m_ui->comboMeteringMode, nullptr, nullptr, &Actions::cameraSetMeteringMode, nullptr,
       nullptr},
      {m_ui->labelFocusMode, m_ui->comboFocusMode, nullptr, nullptr, &Actions::cameraSetFocusMode, nullptr, nullptr},
      {m_ui->labelDriveMode, m_ui->comboDriveMode, nullptr, nullptr, &Actions::cameraSetDriveMode, nullptr, nullptr},
      {m_ui->labelWhiteBalance, m_ui->comboWhiteBalance, nullptr, nullptr, &Actions::cameraSetWhiteBalance, nullptr,
       nullptr},
      {m_ui->labelColourTemperature, m_ui->comboColourTemperature, nullptr, nullptr,
       &Actions::cameraSetColourTemperature, nullptr, nullptr},
      {m_ui->labelStorage, m_ui->comboStorage, nullptr, nullptr, &Actions::cameraSetStorage, nullptr, nullptr},
      {m_ui->labelMirrorLockup, m_ui->comboMirrorLockup, nullptr, nullptr, &Actions::cameraSetMirrorLockup, nullptr,
       nullptr},
      {m_ui->labelPixelShiftMode, m_ui->comboPixelShiftMode, nullptr, nullptr, &Actions::cameraSetPixelShiftMode,
       nullptr, nullptr},
  };
  for (uint32_t i = 0; i < tl::CAMERA_NUM_PROPERTIES; ++i) {
    const rowtable_t& r = rows[i];
    // The lambdas below capture this reference. It names an element of the member array, not a
    // loop copy, so it stays valid as long as the panel that serves as their context object.
    Mapping& row = m_mappings[i];
    row.set(tl::camerapropertytype_t(i), r.label, r.combo, r.decrement, r.increment);
    // Key presses for these controls pass through eventFilter first, which holds them back while
    // the control is off the screen.
    for (QWidget* w :
         {static_cast<QWidget*>(r.combo), static_cast<QWidget*>(r.decrement), static_cast<QWidget*>(r.increment)})
      if (w) w->installEventFilter(this);
    // Choosing the shown value again still sends: it re-applies it to a
    // selection whose cameras disagree.
    connect(r.combo, &QComboBox::textActivated, a, r.set);
    // A user's choice makes the row drop its remembered value, so the row does not go on trusting
    // what it knew before the command.
    connect(r.combo, QOverload<int>::of(&QComboBox::activated), this, [&row] { row.forgetValue(); });
    if (r.decrement) {
      connect(r.decrement, &QPushButton::clicked, a, r.decr);
      // Connected after the command on the same signal, and Qt calls direct slots in the order
      // they were connected: the step is sent first, then the row forgets.
      connect(r.decrement, &QPushButton::clicked, this, [&row] { row.forgetValue(); });
    }
    if (r.increment) {
      connect(r.increment, &QPushButton::clicked, a, r.incr);
      connect(r.increment, &QPushButton::clicked, this, [&row] { row.forgetValue(); });
    }
  }
}

// Direct connections run the slots inside the emitting call, so the camera pointer and the
// warnings reference are used before the sender goes on. The slots touch widgets, so these signals
// must be emitted on the GUI thread.
void CameraControls::listenToGrid() {
  const GridSignals* bridge = &gui_grid_signals();
  connect(bridge, &GridSignals::cameraAdded, this, &CameraControls::cameraAdded, Qt::DirectConnection);
  connect(bridge, &GridSignals::cameraUpdated, this, &CameraControls::cameraUpdated, Qt::DirectConnection);
  connect(bridge, &GridSignals::warningsUpdated, this, &CameraControls::warningsUpdated, Qt::DirectConnection);
}

CameraControls::~CameraControls() {
  // A field that loses the focus as the widgets go would still call in here.
  for (QWidget* w : findChildren<QWidget*>()) w->blockSignals(true);
  if (m_ui) {
    appcontext_scope ctx;
    options_t& options = *appcontext_options(ctx);
    // The group name is saved in every mode, so a group chosen earlier is still preselected when
    // the form comes back in single-camera mode.
    string_set(options.cameraSelectionGroup, m_ui->comboCameraGroup->currentText());
    // The mode is read from the buttons, not from Actions. A hand-picked set made elsewhere is
    // thus stored as whichever of single, group or all the buttons show.
    const tl::cameraselection_t mode = m_ui->radioSingleCamera->isChecked()   ? tl::CAMERASELECTION_Single
                                       : m_ui->checkLimitToGroup->isChecked() ? tl::CAMERASELECTION_Group
                                                                              : tl::CAMERASELECTION_All;
    tl::string_set(options.cameraSelectionMode, tl::cameraselection_to_str(mode));
  }
  tl::version_term(m_liveviewVersion);
  // The list goes with the form; it must not outlive the proxy it shows.
  m_ui->comboCameraList->setModel(new QStandardItemModel(m_ui->comboCameraList));
  // Frees only the structure of pointers. The widgets are children of this panel and are deleted
  // by the QWidget base destructor, which runs after the members, among them the camera proxy, are
  // already gone.
  delete m_ui;
}

// ---- [SECTION] Selection -----------------------------------------------------------------------

tl::gridcamera_t* CameraControls::listCamera(int row) const {
  // Row -1, which a combo box reports when nothing is current, gives null, as does a row past the
  // end. Rows are those of the filtered and sorted proxy.
  if (row < 0 || row >= m_cameraModel.rowCount()) return nullptr;
  return model_record<tl::gridcamera_t>(m_cameraModel.index(row, 0));
}

// Sets the buttons from the saved options, then sends the result once. The saved texts are copied
// out first, so the options scope has ended before any handler runs.
void CameraControls::restoreSelection() {
  tl::string_scope group;
  tl::string_scope mode;
  {
    appcontext_scope ctx;
    const options_t& options = *appcontext_options(ctx);
    tl::string_set(group, options.cameraSelectionGroup);
    tl::string_set(mode, options.cameraSelectionMode);
  }
  const QString name = to_QString(group);
  QComboBox* groups = m_ui->comboCameraGroup;
  // Stays -1 when no group has exactly this name. That clears the combo box below and turns a
  // saved group mode into single-camera mode.
  int found = -1;
  for (int i = 0; i < groups->count() && found < 0; ++i)
    if (groups->itemText(i) == name) found = i;
  tl::cameraselection_t selection = tl::cameraselection_from_str(mode);
  // A group that is gone would address no camera while every command looked
  // as if it went somewhere: back to one camera, said once.
  if (selection == tl::CAMERASELECTION_Group && found < 0) {
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App,
                   "the camera group \"%s\" saved with the selection is gone: one camera is selected",
                   tl::string_cstr(group));
    selection = tl::CAMERASELECTION_Single;
  }
  {
    // Keeps handleCameraGroup from sending a selection while the buttons still show the old mode.
    const QSignalBlocker blocker(groups);
    groups->setCurrentIndex(found);
  }
  // A saved Multiple mode carries no list of cameras, so it only checks the multiple-cameras
  // button, and updateSelection then decides between group and all from the limit box.
  const bool multiple = selection == tl::CAMERASELECTION_Group || selection == tl::CAMERASELECTION_Multiple ||
                        selection == tl::CAMERASELECTION_All;
  // The toggle handlers still enable and disable the group controls, but their calls to
  // updateSelection return at once. One call after the flag is cleared sends the finished state
  // instead of each step on the way.
  m_selecting = true;
  if (multiple)
    m_ui->radioMultipleCameras->setChecked(true);
  else
    m_ui->radioSingleCamera->setChecked(true);
  if (selection == tl::CAMERASELECTION_Group) m_ui->checkLimitToGroup->setChecked(true);
  m_selecting = false;
  updateSelection();
}

// Turns the state of the form into one selection command. The chosen camera is the one last
// picked, else the list's current row, else the anchor Actions already has.
void CameraControls::updateSelection() {
  if (m_selecting) return;
  Actions* shared = gui_actions();
  if (!shared) return;
  Actions& actions = *shared;
  // A lost anchor stays the chosen one until the user picks another camera.
  if (!m_chosen) m_chosen = listCamera(m_ui->comboCameraList->currentIndex());
  if (!m_chosen) m_chosen = actions.camera();
  // A cameraSelectionChanged emitted by these calls is ignored while the flag is set. Otherwise
  // handleCameraSelectionChanged would store a substitute anchor in m_chosen, and the camera the
  // user picked would be forgotten.
  m_selecting = true;
  // A single selection takes the chosen camera even when it is not connected, since a substitute
  // would send commands to a camera nobody picked.
  if (m_ui->radioSingleCamera->isChecked()) {
    actions.selectCamera(m_chosen);
  } else if (m_ui->checkLimitToGroup->isChecked()) {
    tl::string_scope group;
    string_set(group, m_ui->comboCameraGroup->currentText());
    actions.selectCameraGroup(group, anchorFor(m_chosen, tl::CAMERASELECTION_Group, group));
  } else {
    actions.selectAllCameras(anchorFor(m_chosen, tl::CAMERASELECTION_All, tl::get_empty_str()));
  }
  m_selecting = false;
  followAnchor(false);
  updateControls();
}

// Finds the camera to show for a selection of several. If the chosen one is not connected, the
// first connected member in list order stands in. With A chosen but lost in group X, B connected
// in group Y and C connected in group X, the answer is C. m_chosen is left alone, so A gets its
// place back once it connects.
tl::gridcamera_t* CameraControls::anchorFor(tl::gridcamera_t* chosen, tl::cameraselection_t mode,
                                            const tl::string_t& group) const {
  const bool several =
      mode == tl::CAMERASELECTION_Multiple || mode == tl::CAMERASELECTION_Group || mode == tl::CAMERASELECTION_All;
  if (!several || tl::grid_is_connected(chosen)) return chosen;
  // The current selection is needed only for Multiple, where membership is a list of cameras; a
  // group is matched by the name in each camera's metadata, and All takes any connected row.
  Actions* actions = gui_actions();
  const tl::gridcameraselection_t* sel = actions ? &actions->cameraSelection() : nullptr;
  for (int i = 0; i < m_cameraModel.rowCount(); ++i) {
    tl::gridcamera_t* c = listCamera(i);
    if (!tl::grid_is_connected(c)) continue;
    if (mode == tl::CAMERASELECTION_Group &&
        tl::string_ne(tl::camerametadata_group(tl::camerametadatarecord_value(c->camera.metadata)), group))
      continue;
    if (mode == tl::CAMERASELECTION_Multiple && !(sel && listed(sel->cameras, c))) continue;
    return c;
  }
  // With no connected member the chosen camera stays the anchor, and the panel shows it as not
  // connected.
  return chosen;
}

// Works the anchor out again after a camera connects, drops or is removed, in both directions: to
// a substitute when the chosen one is lost, and back to it later. It does nothing when the anchor
// is already right, so it can be called on every status change.
void CameraControls::reanchor() {
  Actions* shared = gui_actions();
  if (!shared || m_selecting) return;
  Actions& actions = *shared;
  const tl::gridcameraselection_t& sel = actions.cameraSelection();
  if (!m_chosen) m_chosen = sel.camera;
  tl::gridcamera_t* anchor = anchorFor(m_chosen, sel.mode, sel.group);
  if (anchor == sel.camera) return;
  m_selecting = true;
  actions.setCamera(anchor);
  m_selecting = false;
  followAnchor(false);
  updateControls();
}

// Makes the list show the anchor. With adopt set, after the rows changed, it may also change the
// anchor; without it, it only displays, which lets updateSelection and reanchor call it without
// recursing.
void CameraControls::followAnchor(bool adopt) {
  Actions* actions = gui_actions();
  if (!actions) return;
  QComboBox* list = m_ui->comboCameraList;
  tl::gridcamera_t* anchor = actions->camera();
  // The first cameras to appear while nothing is selected: the top row becomes the chosen one.
  // updateSelection calls back here with adopt false, so the list is already up to date on return.
  if (!anchor && adopt && m_cameraModel.rowCount() > 0) {
    {
      const QSignalBlocker blocker(list);
      list->setCurrentIndex(0);
    }
    m_chosen = listCamera(0);
    updateSelection();
    return;
  }
  // A camera that comes or goes may hand the anchor over, or back; that
  // shows the list itself.
  if (adopt) {
    reanchor();
    // A changed anchor means reanchor has already called this method for the new one, and the
    // pointer held here is out of date.
    if (actions->camera() != anchor) return;
  }
  int found = -1;
  for (int i = 0; i < m_cameraModel.rowCount() && found < 0; ++i)
    if (listCamera(i) == anchor) found = i;
  const QSignalBlocker blocker(list);
  if (found >= 0) {
    if (list->currentIndex() != found) list->setCurrentIndex(found);
    if (!list->placeholderText().isEmpty()) list->setPlaceholderText(QString());
    return;
  }
  // The anchor is not listed (lost or absent): it is shown, not replaced.
  const QString placeholder = anchor ? tr("%1 (lost)").arg(QString::fromUtf8(m_cameraModel.label(anchor))) : QString();
  if (list->placeholderText() != placeholder) list->setPlaceholderText(placeholder);
  // A combo box draws its placeholder only while no row is current, so the index must be -1 for
  // the lost camera's name to appear.
  if (list->currentIndex() != -1) list->setCurrentIndex(-1);
}

// An index without a camera leaves m_chosen null, and updateSelection then falls back to the
// current row or the existing anchor.
void CameraControls::handleCameraList(int index) {
  m_chosen = listCamera(index);
  updateSelection();
}

void CameraControls::handleCameraGroup(const QString&) { updateSelection(); }

// Matters only while the group is what limits the selection. In the other modes the name in the
// box addresses nothing, and its loss changes no selection.
void CameraControls::handleGroupGone(const QString& group) {
  if (!m_ui->radioMultipleCameras->isChecked() || !m_ui->checkLimitToGroup->isChecked()) return;
  // As at start: a group that is gone would address no camera.
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App,
                 "the camera group \"%s\" of the selection is gone: one camera is selected",
                 group.toUtf8().constData());
  // Goes through the button so that handleMultiMode disables the group controls and sends the
  // single selection, just as a click would.
  m_ui->radioSingleCamera->setChecked(true);
}

void CameraControls::handleMultiMode(bool isEnabled) {
  m_ui->checkLimitToGroup->setEnabled(isEnabled);
  // The group box needs both conditions. With several cameras on and the limit off, the check box
  // is enabled, the group box is not, and all cameras are selected.
  m_ui->comboCameraGroup->setEnabled(isEnabled && m_ui->checkLimitToGroup->isChecked());
  updateSelection();
}

void CameraControls::handleLimitToGroup(bool limitToGroup) {
  m_ui->comboCameraGroup->setEnabled(limitToGroup && m_ui->radioMultipleCameras->isChecked());
  updateSelection();
}

void CameraControls::handleCameraSelectionChanged() {
  if (m_selecting) return;
  // Made elsewhere (a table, the display): the list and the panel follow,
  // sending nothing.
  if (Actions* actions = gui_actions()) m_chosen = actions->camera();
  followAnchor(false);
  // If several cameras are selected and the one picked elsewhere is not connected, a connected
  // member becomes the anchor while m_chosen keeps the pick.
  reanchor();
  updateControls();
}

void CameraControls::handleCamerasChanged() { updateControls(); }

void CameraControls::cameraAdded(tl::gridcamera_t*) { updateControls(); }

void CameraControls::cameraUpdated(tl::gridcamera_t* camera, uint32_t flags) {
  // Updates outside the mask are dropped early, before any lookup or widget work.
  if (!(flags & REFRESH_MASK)) return;
  // A camera that connects or goes may hand the anchor over, or back.
  if (flags & tl::CAMERAUPDATEFLAG_Status) reanchor();
  // The anchor is read after reanchor, so the comparison is with the camera shown now. Reports
  // from other cameras do not refresh the panel, whose values all come from the anchor.
  Actions* actions = gui_actions();
  if (actions && camera == actions->camera()) updateControls();
}

// ---- [SECTION] Refresh -------------------------------------------------------------------------

void CameraControls::showEvent(QShowEvent* event) {
  updateControls();
  QWidget::showEvent(event);
}

// Rewrites the panel from the anchor. An anchor that is missing or not connected is reduced to a
// null camera, which turns each capability below false, so the controls that need one end up
// disabled without a separate branch.
void CameraControls::updateControls() {
  Actions* actions = gui_actions();
  tl::gridcamera_t* anchor = actions ? actions->camera() : nullptr;
  const bool connected = tl::grid_is_connected(anchor);
  tl::gridcamera_t* camera = connected ? anchor : nullptr;
  const tl::camera_t* c = camera ? &camera->camera : nullptr;
  const bool autofocus = c && c->autofocus.is_supported;
  const bool video = c && c->video.is_supported;
  const bool videoOn = c && c->video.is_enabled;
  const bool bulb = c && c->bulb.is_enabled;
  const bool mirror = c && c->mirrorlockup.is_enabled;

  // Shoot is also off while mirror lock-up is enabled on the anchor, even though the camera is
  // connected.
  enable(m_ui->buttonShoot, connected && !mirror);
  enable(m_ui->buttonAutofocus, autofocus);
  enable(m_ui->buttonVideo, video);
  {
    // Without the blocker, showing that the camera records would emit toggled and send the video
    // command again.
    const QSignalBlocker blocker(m_ui->buttonVideo);
    check(m_ui->buttonVideo, videoOn);
  }
  const QString videoText = videoOn ? tr("STOP Video") : tr("Video");
  if (m_ui->buttonVideo->text() != videoText) m_ui->buttonVideo->setText(videoText);
  for (QWidget* w : {static_cast<QWidget*>(m_ui->spinBulbTimer), static_cast<QWidget*>(m_ui->labelBulbTimer)}) {
    enable(w, bulb);
    // isVisibleTo asks whether the widget would show if the panel did. Plain isVisible is false
    // throughout a hidden panel and would report a difference there on every refresh of an active
    // bulb.
    if (w->isVisibleTo(this) != bulb) w->setVisible(bulb);
  }

  const tl::cameraselection_t mode = actions ? actions->cameraSelection().mode : tl::CAMERASELECTION_None;
  const bool several =
      mode == tl::CAMERASELECTION_Multiple || mode == tl::CAMERASELECTION_Group || mode == tl::CAMERASELECTION_All;
  // The anchor's state says nothing about the others, so both buttons stay on: with the anchor
  // connected and a second camera not, Connect still has work to do. For one camera at most one of
  // the two is on, and neither without an anchor.
  if (several) {
    enable(m_ui->buttonConnect, anchor != nullptr);
    enable(m_ui->buttonDisconnect, anchor != nullptr);
  } else {
    enable(m_ui->buttonConnect, anchor != nullptr && !connected);
    enable(m_ui->buttonDisconnect, connected);
  }

  const int icon = c ? battery_icon(c->power.source, c->power.level) : RESOURCE_BatteryUnknown;
  // The scope and the resource lookup are entered only when the picture changes, not on every
  // report.
  if (icon != m_batteryIcon) {
    appcontext_scope ctx;
    const resources_t* res = appcontext_resources(ctx);
    const QPixmap* pixmap = res ? res->entries[icon].pixmap : nullptr;
    if (pixmap) m_ui->labelBatteryIcon->setPixmap(*pixmap);
    m_ui->labelBatteryIcon->setProperty("batteryIcon", QString::fromLatin1(resources_path(resourceentry_t(icon))));
    m_batteryIcon = icon;
  }
  const QString power = camera ? to_QString(camera->power_text) : QString();
  if (power != m_powerText || m_ui->labelBatteryText->text() != power) {
    m_powerText = power;
    m_ui->labelBatteryText->setText(power);
  }
  updateLiveviewControls(camera);
  updateProperties(camera);
}

void CameraControls::updateLiveviewControls(tl::gridcamera_t* connected) {
  QAbstractButton* checks[3] = {m_ui->checkLiveview, m_ui->checkZoom, m_ui->checkDOF};
  QWidget* focus[6] = {m_ui->buttonFocusFar1,  m_ui->buttonFocusNear1, m_ui->buttonFocusFar2,
                       m_ui->buttonFocusNear2, m_ui->buttonFocusFar3,  m_ui->buttonFocusNear3};
  // The blockers last until the function returns, the early returns included. Each of these
  // widgets is connected to a camera command, and also to the reset of m_liveviewVersion.
  const QSignalBlocker b0(m_ui->checkLiveview), b1(m_ui->checkZoom), b2(m_ui->checkDOF), b3(m_fps), b4(m_videoFps);
  if (!connected) {
    // Forgets the version seen last, so the next camera to connect is shown in full even if its
    // status version happens to equal that of the one before.
    tl::version_init(m_liveviewVersion);
    for (QAbstractButton* b : checks) {
      enable(b, false);
      check(b, false);
    }
    enable(m_ui->buttonLiveviewSettings, false);
    for (QWidget* w : focus) enable(w, false);
    set_value(m_fps, 0);
    set_value(m_videoFps, 0);
    return;
  }
  const tl::camera_t& c = connected->camera;
  // An unchanged status version ends the refresh here, which leaves a box the user has just
  // changed as it is until the camera reports something new.
  if (!tl::version_cas(m_liveviewVersion, c.liveview.status_version)) return;
  const bool on = c.liveview.is_enabled;
  enable(m_ui->checkLiveview, c.liveview.is_supported);
  enable(m_ui->buttonLiveviewSettings, c.liveview.is_supported);
  // Zoom, depth of field and focus steps need live view running as well as support for them. With
  // live view off the boxes are disabled but still show what the camera reports.
  enable(m_ui->checkZoom, on && c.liveview.is_zoom_supported);
  enable(m_ui->checkDOF, on && c.liveview.is_dof_supported);
  for (QWidget* w : focus) enable(w, on && c.liveview.is_focus_supported);
  check(m_ui->checkLiveview, on);
  check(m_ui->checkZoom, c.liveview.is_zoom_enabled);
  check(m_ui->checkDOF, c.liveview.is_dof_enabled);
  // A box the user is typing in keeps what is typed.
  if (!m_fps->hasFocus()) set_value(m_fps, c.liveview.fps);
  if (!m_videoFps->hasFocus()) set_value(m_videoFps, c.liveview.video_fps);
}

void CameraControls::updateProperties(tl::gridcamera_t* connected) {
  for (Mapping& row : m_mappings) updateProperty(row, connected);
}

void CameraControls::updateProperty(Mapping& row, tl::gridcamera_t* connected) { row.update(connected); }

// ---- [SECTION] Warnings ------------------------------------------------------------------------

void CameraControls::warningsUpdated(const tl::gridwarnings_t& warnings) {
  bool show = true;
  {
    appcontext_scope ctx;
    // Read once in its own scope, so the options are not held while the widgets are restyled.
    show = appcontext_options(ctx)->showMismatchWarning;
  }
  const QString warning = QString::fromLatin1(WARNING_STYLE).arg(QLatin1String(WARNING_COLOUR_NAME));
  // Normal is the user's own style, not a forced white.
  auto style = [&warning](QWidget* w, bool warn) {
    const QString sheet = warn ? warning : QString();
    // Setting a style sheet makes Qt restyle the widget and its children, so it is done only when
    // the text differs.
    if (w->styleSheet() != sheet) w->setStyleSheet(sheet);
  };
  style(m_ui->groupLiveview, show && warnings.liveview_mismatch);
  for (uint32_t i = 0; i < tl::CAMERA_NUM_PROPERTIES; ++i)
    if (m_mappings[i].label()) style(m_mappings[i].label(), show && warnings.property_mismatch[i]);
  updateControls();
}

// Applies the grid's current warnings again, so switching the mismatch option shows or clears the
// colours at once instead of at the next warning update.
void CameraControls::handleOptionsChanged() { warningsUpdated(tl::grid_get_warnings(*m_grid)); }

// ---- [SECTION] Select slots --------------------------------------------------------------------

namespace {
bool on_screen(const QWidget* w) {
  // A dock behind another's tab keeps its widgets "visible", moved out of
  // the window: only what the window draws counts.
  return w && w->isVisible() && !w->visibleRegion().isEmpty();
}
}  // namespace

// Returns the nearest dock above the panel, or null when the panel sits in none; bringForward then
// skips the raise and still scrolls.
QDockWidget* CameraControls::dock() const {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget())
    if (QDockWidget* d = qobject_cast<QDockWidget*>(w)) return d;
  return nullptr;
}

void CameraControls::bringForward(QWidget* row) {
  QDockWidget* d = dock();
  // Behind another dock's tab: its tab comes to the front.
  if (d && !d->isHidden()) {
    d->raise();
    // A floating dock is a window of its own, and raise alone changes the stacking without giving
    // it the keyboard.
    if (d->isFloating()) d->activateWindow();
  }
  // A panel taller than its dock scrolls: the row comes into view, now and
  // once a dock just opened or raised has its size.
  QScrollArea* scroll = nullptr;
  for (QWidget* w = parentWidget(); w && !scroll; w = w->parentWidget()) scroll = qobject_cast<QScrollArea*>(w);
  if (!scroll) return;
  scroll->ensureWidgetVisible(row);
  // The call below runs from the event loop, when either widget may be gone; the guarded pointers
  // turn null in that case. A timer of zero lets events already waiting, such as a new layout, go
  // first.
  QPointer<QScrollArea> later(scroll);
  QPointer<QWidget> shown(row);
  QTimer::singleShot(0, this, [later, shown] {
    if (later && shown) later->ensureWidgetVisible(shown);
  });
}

// Gives the keyboard to one property's combo box. The type is used directly as an index into
// m_mappings, so it must be below CAMERA_NUM_PROPERTIES.
void CameraControls::select(tl::camerapropertytype_t type) {
  QComboBox* combo = m_mappings[type].combo();
  if (!combo) return;
  // The arrow keys that follow change what the person sees: the row is on
  // the screen before it takes them (a closed dock is opened by the window).
  bringForward(combo);
  combo->setFocus(Qt::ShortcutFocusReason);
}

bool CameraControls::eventFilter(QObject* watched, QEvent* event) {
  // A property control that is not on the screen (its dock behind another's
  // tab, or scrolled away) takes no key that would change the cameras: the
  // panel comes forward instead, and the next key acts on what is seen.
  if (event->type() == QEvent::KeyPress) {
    QWidget* w = qobject_cast<QWidget*>(watched);
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Tab and Backtab pass because they only move the focus. A Down key on the ISO box behind
    // another tab brings the panel forward and changes nothing; pressed again, it steps the value.
    if (w && key != Qt::Key_Tab && key != Qt::Key_Backtab && !on_screen(w)) {
      bringForward(w);
      // Returning true keeps the key from the control, and accepting it keeps Qt from offering it
      // to the parent widgets.
      event->accept();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// These slots take no argument, so a plain shortcut or menu signal can be connected to each. All
// of them end in select, which brings the row forward before it takes the focus.
void CameraControls::selectAperture() { select(tl::CAMERAPROPERTYTYPE_Aperture); }
void CameraControls::selectShutterSpeed() { select(tl::CAMERAPROPERTYTYPE_ShutterSpeed); }
void CameraControls::selectISO() { select(tl::CAMERAPROPERTYTYPE_ISO); }
void CameraControls::selectExposure() { select(tl::CAMERAPROPERTYTYPE_Exposure); }
void CameraControls::selectQuality() { select(tl::CAMERAPROPERTYTYPE_Quality); }
void CameraControls::selectProgramMode() { select(tl::CAMERAPROPERTYTYPE_ProgramMode); }
void CameraControls::selectMeteringMode() { select(tl::CAMERAPROPERTYTYPE_MeteringMode); }
void CameraControls::selectFocusMode() { select(tl::CAMERAPROPERTYTYPE_FocusMode); }
void CameraControls::selectDriveMode() { select(tl::CAMERAPROPERTYTYPE_DriveMode); }
void CameraControls::selectWhiteBalance() { select(tl::CAMERAPROPERTYTYPE_WhiteBalance); }
void CameraControls::selectColourTemperature() { select(tl::CAMERAPROPERTYTYPE_ColourTemperature); }
void CameraControls::selectStorage() { select(tl::CAMERAPROPERTYTYPE_Storage); }
void CameraControls::selectMirrorLockup() { select(tl::CAMERAPROPERTYTYPE_MirrorLockup); }
void CameraControls::selectPixelShiftMode() { select(tl::CAMERAPROPERTYTYPE_PixelShiftMode); }
