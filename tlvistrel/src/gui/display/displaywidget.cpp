#include "gui/display/displaywidget.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <cstring>

#include "appcontext.h"
#include "barcode.h"
#include "gui/base/appsignals.h"
#include "gui/base/guicontext.h"
#include "gui/base/prompter.h"
#include "gui/display/displayhooks.h"
#include "gui/display/displayoptionswidget.h"
#include "gui/display/gpuwindow.h"
#include "gui/menu/cameramenu.h"
#include "gui/menu/photomenu.h"
#include "gui/menu/slideraction.h"
#include "gui/scene/scene.h"
#include "gui/shell/actions.h"
#include "options.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridaction.h"
#include "tl/grid/gridcamera.h"
#include "tl/grid/gridselection.h"
#include "tl/image/image.h"
#include "ui_displaywidget.h"

namespace {

QMenu* attach_menu(QWidget* owner, QAbstractButton* button, QAction* action) {
  QMenu* menu = new QMenu(owner);
  menu->addAction(action);
  QToolButton* tool = qobject_cast<QToolButton*>(button);
  if (tool) {
    tool->setMenu(menu);
    tool->setPopupMode(QToolButton::InstantPopup);
  } else if (QPushButton* push = qobject_cast<QPushButton*>(button)) {
    push->setMenu(menu);
  }
  return menu;
}

QWidgetAction* widget_action(QWidget* owner, QWidget* content) {
  QWidgetAction* action = new QWidgetAction(owner);
  QWidget* holder = new QWidget();
  QVBoxLayout* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content);
  action->setDefaultWidget(holder);
  return action;
}

}  // namespace

DisplayWidget::DisplayWidget(QWidget* parent)
    : QWidget(parent),
      m_ui(new Ui::DisplayWidget),
      m_container(nullptr),
      m_window(new GPUWindow()),
      m_scene(new scene_t),
      m_reset(nullptr),
      m_opacity(nullptr),
      m_brightness(nullptr),
      m_enableBackground(nullptr),
      m_selectBackground(nullptr),
      m_actions(nullptr),
      m_cameraMenu(nullptr),
      m_photoMenu(nullptr),
      m_panel(nullptr),
      m_askForBackground(true),
      m_resets(0),
      m_followed(nullptr) {
  // The scene draws with the device its window draws with, acts on the
  // desktop's grid and asks this side through the display's hooks.
  scene_init(*m_scene, scenebinding_t{gpu_instance(), &gui_grid(), displayhooks()});
  displayoptions_init(m_options);
  m_ui->setupUi(this);
  buildToolbar();
  buildProxies();
  buildDisplay();
  buildMenus();
  buildPanel();
  handleReset();
  connectToolbar();
  connectRows();
  registerWithApplication();
}

// The card modes, the slider and background menus, and the toolbar's Reset.
void DisplayWidget::buildToolbar() {
  m_ui->comboCardPreviewMode->clear();
  for (const char* mode : {"None", "All", "JPEG"}) m_ui->comboCardPreviewMode->addItem(QString::fromLatin1(mode));

  m_opacity = new SliderAction(this);
  m_opacity->setRange(0, 1);
  m_opacity->setValue(1);
  m_opacity->setText(QStringLiteral("Live View Opacity"));
  attach_menu(this, m_ui->buttonTransparency, m_opacity);
  m_brightness = new SliderAction(this);
  m_brightness->setRange(0, 4);
  m_brightness->setValue(1);
  m_brightness->setText(QStringLiteral("Live View Brightness"));
  attach_menu(this, m_ui->buttonBrightness, m_brightness);

  QWidget* background = new QWidget();
  QVBoxLayout* background_layout = new QVBoxLayout(background);
  m_enableBackground = new QCheckBox(QStringLiteral("Enable Background Image"), background);
  m_enableBackground->setObjectName(QStringLiteral("checkEnableBackground"));
  m_selectBackground = new QPushButton(QStringLiteral("Select Background ..."), background);
  m_selectBackground->setObjectName(QStringLiteral("buttonSelectBackground"));
  background_layout->addWidget(m_enableBackground);
  background_layout->addWidget(m_selectBackground);
  QWidgetAction* background_action = new QWidgetAction(this);
  background_action->setDefaultWidget(background);
  attach_menu(this, m_ui->buttonBackground, background_action);

  m_reset = new QAction(QStringLiteral("Reset"), this);
  m_ui->frameToolbar->addAction(m_reset);
  m_ui->frameToolbar->setContextMenuPolicy(Qt::ActionsContextMenu);
}

// What the display's own camera and photo proxies let through.
void DisplayWidget::buildProxies() {
  m_cameraModel.showLost(true);
  m_cameraModel.showAbsent(false);
  m_cameraModel.filterGroup(false);
  m_cameraModel.setDynamicSortFilter(true);
  m_cameraModel.setSortCaseSensitivity(Qt::CaseSensitive);
  m_photoModel.showHidden(false);
  m_photoModel.showDeleted(false);
  m_photoModel.showOnCard(true);
  m_photoModel.showVideos(false);
}

// The GPU window drawing the scene by the options, in its container.
void DisplayWidget::buildDisplay() {
  m_window->setDraw(scene_gpudraw(*m_scene, m_options));
  m_window->setWants(scene_gpuwants(*m_scene, m_options));
  m_window->setOptions(&m_options);
  // The container owns the window from here on.
  m_container = QWidget::createWindowContainer(m_window, this);
  QVBoxLayout* display_layout = new QVBoxLayout(m_ui->frameDisplay);
  display_layout->setSpacing(0);
  display_layout->setContentsMargins(0, 0, 0, 0);
  display_layout->addWidget(m_container);
}

// The display's own Actions and context menus, handed to the scene through
// the options with the window and the proxies.
void DisplayWidget::buildMenus() {
  m_actions = new Actions(this);
  m_cameraMenu = new CameraMenu(m_actions, this);
  m_photoMenu = new PhotoMenu(m_actions, this);
  // A menu opened from the scene takes the mouse: the release of the button
  // that opened it goes to the menu, so the display lets go of everything.
  connect(m_cameraMenu, &QMenu::aboutToShow, m_window.data(), &GPUWindow::releaseInput);
  connect(m_photoMenu, &QMenu::aboutToShow, m_window.data(), &GPUWindow::releaseInput);
  m_options.refs.window = m_window;
  m_options.refs.cameraMenu = m_cameraMenu;
  m_options.refs.photoMenu = m_photoMenu;
  m_options.refs.cameraModel = &m_cameraModel;
  m_options.refs.photoModel = &m_photoModel;
}

// The options panel, which loads the options it is built on.
void DisplayWidget::buildPanel() {
  {
    appcontext_scope ctx;
    m_resets = appcontext_options(ctx)->resets;
  }
  m_panel = new DisplayOptionsWidget(m_options);
  attach_menu(this, m_ui->buttonDisplayOptions, widget_action(this, m_panel));
}

void DisplayWidget::connectToolbar() {
  connect(m_enableBackground, &QCheckBox::toggled, this, &DisplayWidget::handleEnableBackground);
  connect(m_selectBackground, &QPushButton::pressed, this, &DisplayWidget::handleSelectBackground);
  connect(m_ui->buttonFlip, &QToolButton::clicked, this, &DisplayWidget::handleDisplayFlip);
  connect(m_ui->buttonScanBarcode, &QToolButton::clicked, this, &DisplayWidget::handleScanBarcode);
  for (const displaybinding_t<bool>& b : displayoptions_checks())
    if (QToolButton* button = toolbarButton(b.widget))
      connect(button, &QToolButton::toggled, this, &DisplayWidget::handleUpdateOptions);
  connect(m_ui->buttonFullscreen, &QToolButton::clicked, this, &DisplayWidget::fullScreenToggled);
  connect(m_opacity, &SliderAction::valueChanged, this, &DisplayWidget::handleUpdateOptions);
  connect(m_brightness, &SliderAction::valueChanged, this, &DisplayWidget::handleUpdateOptions);
  connect(m_ui->comboCardPreviewMode, &QComboBox::currentTextChanged, this, &DisplayWidget::handleUpdateOptions);
  connect(m_reset, &QAction::triggered, this, &DisplayWidget::handleReset);
}

void DisplayWidget::connectRows() {
  // The filmstrip's portrait and landscape counts follow the rows that
  // change; only a reset of the list counts them all again.
  connect(&m_photoModel, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
    scene_photorows(*m_scene, m_options, first, last, false);
  });
  connect(&m_photoModel, &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [this](const QModelIndex&, int first, int last) { scene_photorows(*m_scene, m_options, first, last, true); });
  connect(&m_photoModel, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex& from, const QModelIndex& to) {
            scene_photorows(*m_scene, m_options, from.row(), to.row(), false);
          });
  connect(&m_photoModel, &QAbstractItemModel::modelReset, this, &DisplayWidget::handleAdjustScene);
  // The display draws when what it shows changed: its rows, and whatever
  // changes a camera's row (status, properties, live view).
  GPUWindow* window = m_window.data();
  for (QAbstractItemModel* model :
       {static_cast<QAbstractItemModel*>(&m_photoModel), static_cast<QAbstractItemModel*>(&m_cameraModel)}) {
    connect(model, &QAbstractItemModel::dataChanged, window, &GPUWindow::markChanged);
    connect(model, &QAbstractItemModel::rowsInserted, window, &GPUWindow::markChanged);
    connect(model, &QAbstractItemModel::rowsRemoved, window, &GPUWindow::markChanged);
    connect(model, &QAbstractItemModel::layoutChanged, window, &GPUWindow::markChanged);
    connect(model, &QAbstractItemModel::modelReset, window, &GPUWindow::markChanged);
  }
}

// The application's news: photos saved and taken, the tick's end, the options.
void DisplayWidget::registerWithApplication() {
  AppSignals* app = gui_app_signals();
  TL_ASSERT(app != nullptr);
  if (!app) return;
  connect(gui_actions(), &Actions::aboutToShoot, this, &DisplayWidget::handleCheckPoint);
  connect(app, &AppSignals::photoSaved, this, &DisplayWidget::handleViewPhoto);
  connect(app, &AppSignals::photoTaken, this, &DisplayWidget::handlePhotoTaken);
  connect(app, &AppSignals::tickEnd, this, &DisplayWidget::followShownPhoto);
  connect(app, &AppSignals::optionsChanged, this, &DisplayWidget::handleOptionsChanged);
}

GPUWindow* DisplayWidget::window() const { return m_window; }

DisplayWidget::~DisplayWidget() {
  // A reset since the last notice still wins over what the display shows.
  handleOptionsChanged();
  saveToolbar();
  // The panel saves from the options record, which must still be whole.
  delete m_panel;
  m_panel = nullptr;
  delete m_ui;
  m_ui = nullptr;
  // The scene stores its layout and releases its textures while its window
  // (and so its GPU view) still exists.
  scene_term(*m_scene);
  if (m_window) {
    m_window->setDraw(gpudraw_t{nullptr, nullptr});
    m_window->setOptions(nullptr);
  }
  displayoptions_term(m_options);
  delete m_scene;
  m_scene = nullptr;
  // The container takes the window with it.
  delete m_container;
  m_container = nullptr;
}

QToolButton* DisplayWidget::toolbarButton(const char* name) const {
  return m_ui->frameToolbar->findChild<QToolButton*>(QLatin1String(name));
}

void DisplayWidget::saveToolbar() {
  appcontext_scope ctx;
  options_t& o = *appcontext_options(ctx);
  for (const displaybinding_t<bool>& b : displayoptions_checks())
    if (QToolButton* button = toolbarButton(b.widget)) o.*b.option = button->isChecked();
  o.cardPreviewMode = tl::gridtransfermode_from_str(m_ui->comboCardPreviewMode->currentText().toUtf8().constData());
}

void DisplayWidget::loadToolbar() {
  appcontext_scope ctx;
  const options_t& o = *appcontext_options(ctx);
  for (const displaybinding_t<bool>& b : displayoptions_checks())
    if (QToolButton* button = toolbarButton(b.widget)) button->setChecked(o.*b.option);
  // An unknown mode (a hand-edited file) leaves the combo box as it is.
  const QString mode =
      QString::fromUtf8(tl::string_cstr(tl::gridtransfermode_to_str(tl::gridtransfermode_t(o.cardPreviewMode))));
  if (m_ui->comboCardPreviewMode->findText(mode) >= 0) m_ui->comboCardPreviewMode->setCurrentText(mode);
}

void DisplayWidget::handleReset() {
  m_options.displayFlip = false;
  loadToolbar();
  m_opacity->setValue(1);
  m_brightness->setValue(1);
  m_enableBackground->setChecked(false);
  handleUpdateOptions();
}

// The options change every tick someone types a file name, and the
// display's edits reach them only when it goes: only a reset of the options
// is taken, so a notice never undoes what the user set here.
void DisplayWidget::handleOptionsChanged() {
  {
    appcontext_scope ctx;
    const uint32_t resets = appcontext_options(ctx)->resets;
    if (resets == m_resets) return;
    m_resets = resets;
  }
  loadToolbar();
  handleUpdateOptions();
  if (m_panel) m_panel->populate();
}

void DisplayWidget::handleUpdateOptions() {
  m_options.liveviewOpacity = m_opacity->value();
  m_options.liveviewBrightness = m_brightness->value();
  for (const displaybinding_t<bool>& b : displayoptions_checks())
    if (QToolButton* button = toolbarButton(b.widget)) m_options.*b.display = button->isChecked();
  m_options.cardPreviewMode =
      tl::gridtransfermode_from_str(m_ui->comboCardPreviewMode->currentText().toUtf8().constData());
}

void DisplayWidget::handleDisplayFlip() { m_options.displayFlip = !m_options.displayFlip; }

void DisplayWidget::handleEnableBackground(bool isEnabled) {
  m_options.enableBackground = isEnabled;
  if (isEnabled && m_askForBackground) handleSelectBackground();
}

void DisplayWidget::handleSelectBackground() {
  const QString current = QDir::currentPath();
  QString start = QString::fromUtf8(tl::filename_cstr(m_options.backgroundFile));
  if (start.isEmpty() || !QFileInfo::exists(start)) {
    appcontext_scope ctx;
    start = QString::fromUtf8(tl::dirname_cstr(appcontext_options(ctx)->photoPath));
  }
  const QString file =
      prompter().openFile(this, QStringLiteral("Select Background"), start, QStringLiteral("All Files (*.*)"));
  if (!file.isEmpty()) {
    m_askForBackground = false;
    tl::filename_set(m_options.backgroundFile, file.toUtf8().constData());
    scene_setbackground(*m_scene, m_options.backgroundFile);
    m_options.enableBackground = true;
    const bool blocked = m_enableBackground->blockSignals(true);
    m_enableBackground->setChecked(true);
    m_enableBackground->blockSignals(blocked);
  }
  QDir::setCurrent(current);
}

void DisplayWidget::handleViewPhoto(tl::gridphoto_t* photo) {
  if (!photo || !photo->photo.is_image) return;
  // One line per photo a display shows: what reached the screen, for the log.
  tl::log_writef(tl::LOGLEVEL_Verbose, tl::LOGMODULE_App, "display viewing: %s", TL_LOG_TEXT(photo->photo.name));
  scene_viewphoto(*m_scene, photo);
}

void DisplayWidget::handlePhotoTaken(tl::gridphoto_t* photo) {
  if (!photo || !photo->camera || !photo->photo.is_image || photo->is_saved) return;
  if (m_options.cardPreviewMode == tl::GRIDTRANSFERMODE_None) return;
  const tl::cameraproperty_t& storage = photo->camera->camera.properties[tl::CAMERAPROPERTYTYPE_Storage];
  if (std::strcmp(tl::string_cstr(storage.value), "Card") != 0) return;
  const bool download =
      m_options.cardPreviewMode == tl::GRIDTRANSFERMODE_All ||
      (m_options.cardPreviewMode == tl::GRIDTRANSFERMODE_JPEG && photo->photo.format == tl::IMAGEFORMAT_JPEG);
  if (!download) return;
  tl::gridphotoselection_t sel;
  tl::gridphotoselection_init(sel);
  sel.mode = tl::PHOTOSELECTION_Single;
  sel.photo = photo;
  tl::grid_download(gui_grid(), sel);
  tl::gridphotoselection_term(sel);
}

void DisplayWidget::handleScanBarcode() {
  appcontext_scope ctx;
  barcode_t& barcode = *appcontext_barcode(ctx);
  tl::gridcamera_t* camera = m_scene->camera;
  if (camera && camera->camera.liveview.is_enabled && camera->camera.liveview.num_frames > 0) {
    // The stored frame decoded whole: what the display shows of it may be
    // reduced to the size it is drawn at.
    tl::image_t frame;
    tl::image_init(frame);
    const bool found = tl::image_decode(frame, camera->camera.liveview.image) && barcode_scan(barcode, frame, camera);
    tl::image_term(frame);
    if (found) return;
  }
  if (m_scene->photo) barcode_scan(barcode, m_scene->photo);
}

void DisplayWidget::followShownPhoto() {
  tl::gridphoto_t* shown = m_scene->photo;
  if (shown == m_followed) return;
  m_followed = shown;
  Actions* shared = gui_actions();
  if (shown && shared) shared->selectPhoto(shown);
}

// Nothing to keep before a shot: the display holds no edit a shot could lose.
void DisplayWidget::handleCheckPoint() {}

void DisplayWidget::handleResetLayout() { scene_resetlayout(*m_scene); }

void DisplayWidget::handleAdjustScene() { scene_adjustlayout(*m_scene); }
