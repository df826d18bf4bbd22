/*
 * Builds the page that lists the grid's cameras in a filtered table, with buttons and menus that
 * act on the selected rows. Check boxes and combos signal into m_cameras, the filter the table
 * shows; the table's selection goes to m_menu, and commands end in m_actions. The build steps
 * depend on one another: the menus need the actions, the connections need the menus and the
 * table's model, and the filter editors get their contents last, so that what they emit already
 * reaches the filter.
 */
#include "gui/tab/cameradbwidget.h"

#include <QMenu>

#include "gui/base/appsignals.h"
#include "gui/base/guicontext.h"
#include "gui/menu/cameramenu.h"
#include "gui/menu/menutable.h"
#include "gui/model/cameragridmodel.h"
#include "gui/model/cameragroupchoice.h"
#include "gui/model/cameragroupsmodel.h"
#include "gui/model/nodegridmodel.h"
#include "gui/shell/actions.h"
#include "gui/tab/cameradbdelegate.h"
#include "gui/tab/flowlayout.h"
#include "gui/tab/tabtable.h"
#include "options.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "ui_cameradbwidget.h"

// The pointers start null and are filled by the build steps, so no step may use one that a later
// step sets. The selection is brought up to date at the end, once its label and the menus are
// joined to the table.
CameraDBWidget::CameraDBWidget(QWidget* parent)
    : QWidget(parent),
      m_ui(new Ui::CameraDBWidget),
      m_table(&options_t::cameradbState, "cameradbState", "camera"),
      m_actions(nullptr),
      m_delegate(nullptr),
      m_menu(nullptr),
      m_clocksMenu(nullptr),
      m_formatMenu(nullptr) {
  m_ui->setupUi(this);
  buildLayout();
  TL_ASSERT(gui_app_signals() != nullptr);
  buildTable();
  buildMenus();
  connectTable();
  buildFilters();
  m_table.updateSelection();
}

// The rows above the table wrap where the page is narrow (docks on both
// sides, a laptop's screen) rather than hide their last controls.
void CameraDBWidget::buildLayout() {
  // Grouping has to come before the replacement below, which deletes the row these calls work on.
  // Each check box then wraps together with the combo it switches.
  flowlayout_keep_together(m_ui->horizontalLayout, {m_ui->checkFilterByGroup, m_ui->comboCameraGroup});
  flowlayout_keep_together(m_ui->horizontalLayout, {m_ui->checkFilterByNode, m_ui->comboNode});
  flowlayout_keep_together(m_ui->horizontalLayout, {m_ui->buttonRefresh, m_ui->buttonShowColumns});
  flowlayout_replace(m_ui->verticalLayout, m_ui->horizontalLayout_2);
  flowlayout_replace(m_ui->verticalLayout, m_ui->horizontalLayout);
}

// Sets the filter's starting state directly on the model, since no check box is connected to it
// yet.
void CameraDBWidget::buildTable() {
  m_cameras.showLost(true);
  m_cameras.showAbsent(false);
  m_cameras.filterGroup(false);
  m_cameras.filterNode(false);
  m_cameras.setGroup(QString());
  // The table needs its model here: connectTable uses the selection model, which a view lacks
  // until a model is set.
  m_table.setup(m_ui->table, &m_cameras, CameraGridModel::COL_Serial);
  m_delegate = new CameraDBDelegate(this);
  m_table.setEditable(m_delegate);
  m_table.restoreHeader();
}

void CameraDBWidget::buildMenus() {
  // Made first, as all three menus below take it for their commands.
  m_actions = new Actions(this);
  // QT_TR_NOOP only marks the titles for translation and leaves the text as it is; the meta object
  // passed along names the class they are marked in.
  m_clocksMenu = menutable_menu(this, staticMetaObject, m_actions,
                                {{QT_TR_NOOP("Check camera clocks"), &Actions::checkClocks, RESOURCE_ClockCheck},
                                 {QT_TR_NOOP("Synchronise to local time"), &Actions::syncClocks, RESOURCE_ClockSync}});
  m_ui->buttonClocks->setMenu(m_clocksMenu);
  m_menu = new CameraMenu(m_actions, this);
  m_ui->buttonCamera->setMenu(m_menu);
  // Without this policy the table never emits customContextMenuRequested, which connectTable joins
  // to the camera menu.
  m_ui->table->setContextMenuPolicy(Qt::CustomContextMenu);
  m_formatMenu = menutable_menu(this, staticMetaObject, m_actions,
                                {{QT_TR_NOOP("Format selected cameras"), &Actions::cameraFormat},
                                 {QT_TR_NOOP("Format all cameras"), &Actions::cameraFormatAll}});
  m_ui->buttonFormat->setMenu(m_formatMenu);
  m_table.addColumnsMenu(m_ui->buttonShowColumns, this);
}

// The filter's editors, and the table and the commands on its selection.
void CameraDBWidget::connectTable() {
  QTableView* table = m_ui->table;
  connect(m_ui->checkFilterByGroup, &QCheckBox::toggled, &m_cameras, &FilteredCameraModel::filterGroup);
  connect(m_ui->checkFilterByNode, &QCheckBox::toggled, &m_cameras, &FilteredCameraModel::filterNode);
  connect(m_ui->comboCameraGroup, &QComboBox::currentTextChanged, &m_cameras, &FilteredCameraModel::setGroup);
  connect(m_ui->comboNode, &QComboBox::currentTextChanged, &m_cameras, &FilteredCameraModel::setNode);
  connect(m_ui->checkShowAbsent, &QCheckBox::toggled, &m_cameras, &FilteredCameraModel::showAbsent);
  connect(table, &QTableView::activated, m_actions, &Actions::cameraActivate);
  // With no camera model the button stays unconnected and a click does nothing.
  if (CameraGridModel* cameras = gui_camera_model())
    connect(m_ui->buttonRefresh, &QToolButton::clicked, cameras, &CameraGridModel::reset);
  // This connection is to the present selection model. Setting another model on the table would
  // create a new one, and the menu would no longer hear of selections.
  connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, m_menu, &CameraMenu::setCamera);
  m_table.showSelection(m_ui->labelSelection);
  connect(table, &QTableView::customContextMenuRequested, m_menu, &CameraMenu::popupFromTable);
  connect(m_ui->buttonDetect, &QPushButton::clicked, m_actions, &Actions::detectCameras);
}

// The filter's first state (every camera present shown) and the choices of
// group and node, once the editors reach the filter.
void CameraDBWidget::buildFilters() {
  // A check box emits toggled only when its state changes, so a box the form already leaves clear
  // sends nothing here. The filter's matching state then rests on the calls in buildTable.
  m_ui->checkShowAbsent->setChecked(false);
  m_ui->checkFilterByGroup->setChecked(false);
  m_ui->checkFilterByNode->setChecked(false);
  // A combo given a model selects an entry of its own accord, and the text change passes that
  // group's name to the filter. It has no effect on the rows until the check box is ticked.
  if (CameraGroupsModel* groups = gui_camera_groups_model()) m_ui->comboCameraGroup->setModel(groups);
  // The group filtered by stays while it exists; once gone, every camera shows again.
  connect(new CameraGroupChoice(m_ui->comboCameraGroup), &CameraGroupChoice::gone, this, [this](const QString& group) {
    // With the box clear the lost group was not limiting the rows, so there is nothing to undo or
    // log.
    if (!m_ui->checkFilterByGroup->isChecked()) return;
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App,
                   "the camera group \"%s\" the Cameras tab filters by is gone: every camera is shown",
                   group.toUtf8().constData());
    // Clearing the box emits toggled(false), which reaches filterGroup and lifts the filter.
    m_ui->checkFilterByGroup->setChecked(false);
  });
  m_nodes.showAbsent(false);
  m_nodes.showPrivate(false);
  // Keeps the node list filtered and sorted as its source changes. Case counts in the order:
  // "Beta" comes before "alpha".
  m_nodes.setDynamicSortFilter(true);
  m_nodes.setSortCaseSensitivity(Qt::CaseSensitive);
  // A name or group that is not there yet still leaves the combo wide enough to pick.
  for (QComboBox* combo : {m_ui->comboCameraGroup, m_ui->comboNode}) {
    // The width comes from the 12 characters set below, not from the entries, so it holds for an
    // empty list too.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(12);
  }
  m_ui->comboNode->setModel(&m_nodes);
  // The column shown is also the text the combo emits, so this decides what setNode receives.
  m_ui->comboNode->setModelColumn(NodeGridModel::COL_Name);
}

// The header is saved while the table still exists: child widgets are destroyed after this body
// and after the members. Deleting m_ui frees only the struct of pointers, not the widgets.
CameraDBWidget::~CameraDBWidget() {
  m_table.saveHeader();
  delete m_ui;
}
