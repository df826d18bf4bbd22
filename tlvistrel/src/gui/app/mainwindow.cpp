// [SECTION] Building
// [SECTION] Layout
// [SECTION] Showing, hiding, full screen
// [SECTION] Commands
#include "gui/app/mainwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTabBar>
#include <QTimer>
#include <algorithm>
#include <cstdlib>

#include "appcontext.h"
#include "appinfo.h"
#include "gui/app/guiapplication.h"
#include "gui/base/guicontext.h"
#include "gui/base/prompter.h"
#include "gui/dialog/aboutdialog.h"
#include "gui/dialog/displaydialog.h"
#include "gui/dialog/optionsdialog.h"
#include "gui/dialog/screennotice.h"
#include "gui/dock/cameracontrols.h"
#include "gui/dock/docktitle.h"
#include "gui/dock/filenameoptions.h"
#include "gui/dock/logwidget.h"
#include "gui/dock/photolist.h"
#include "gui/dock/presetcontrols.h"
#include "gui/dock/scriptcontrols.h"
#include "gui/dock/triggercontrols.h"
#include "gui/tab/mainwidget.h"
#include "options.h"
#include "platformhelpers.h"
#include "tl/core/config.h"
#include "tl/core/debug.h"
#include "tl/core/file.h"
#include "tl/core/log.h"
#include "tl/grid/grid.h"
#include "tl/services/sparkle.h"
#include "ui_mainwindow.h"

namespace {

// A step of the window's build is done: the logic ticks meanwhile, so the
// cameras and the External API never wait for the whole window.
void build_step() {
  if (GUIApplication* app = gui_app()) app->tickIfDue();
}

struct docktable_t {
  const char* name;
  const char* title;
  Qt::DockWidgetArea area;
};

// In the order the default layout adds them to their areas.
const docktable_t MAINWINDOW_DOCKS[MAINDOCK_COUNT] = {
    {"dockCameraControls", QT_TRANSLATE_NOOP("MainWindow", "Camera Controls"), Qt::LeftDockWidgetArea},
    {"dockPhotoList", QT_TRANSLATE_NOOP("MainWindow", "Recent Photos"), Qt::LeftDockWidgetArea},
    {"dockPresetControls", QT_TRANSLATE_NOOP("MainWindow", "Camera Presets"), Qt::RightDockWidgetArea},
    {"dockFilenameOptions", QT_TRANSLATE_NOOP("MainWindow", "Filename Options"), Qt::RightDockWidgetArea},
    {"dockTriggerControls", QT_TRANSLATE_NOOP("MainWindow", "Trigger Controls"), Qt::RightDockWidgetArea},
    {"dockScriptControls", QT_TRANSLATE_NOOP("MainWindow", "Script Controls"), Qt::RightDockWidgetArea},
    {"dockLogViewer", QT_TRANSLATE_NOOP("MainWindow", "Log Viewer"), Qt::BottomDockWidgetArea},
};

struct docktoggle_t {
  maindock_t dock;
  const char* name;
  const char* text;
};

// In the Display menu's order.
const docktoggle_t DOCK_TOGGLES[MAINDOCK_COUNT] = {
    {MAINDOCK_CameraControls, "actionCameraControls", QT_TRANSLATE_NOOP("MainWindow", "Camera Controls")},
    {MAINDOCK_ScriptControls, "actionScriptControls", QT_TRANSLATE_NOOP("MainWindow", "Script Controls")},
    {MAINDOCK_PhotoList, "actionPhotos", QT_TRANSLATE_NOOP("MainWindow", "Recent Photos")},
    {MAINDOCK_LogViewer, "actionLog", QT_TRANSLATE_NOOP("MainWindow", "Log")},
    {MAINDOCK_PresetControls, "actionCameraPresets", QT_TRANSLATE_NOOP("MainWindow", "Camera Presets")},
    {MAINDOCK_FilenameOptions, "actionFilenameOptions", QT_TRANSLATE_NOOP("MainWindow", "Filename Options")},
    {MAINDOCK_TriggerControls, "actionTriggerControls", QT_TRANSLATE_NOOP("MainWindow", "Trigger Controls")},
};

struct selectaction_t {
  const char* name;
  const char* text;
  const char* key;
  void (CameraControls::*slot)();
};

// The window's keys that give a property row of the camera controls the focus.
const selectaction_t SELECT_ACTIONS[] = {
    {"actionSelectAperture", QT_TRANSLATE_NOOP("MainWindow", "Select Aperture"), "A", &CameraControls::selectAperture},
    {"actionSelectShutterSpeed", QT_TRANSLATE_NOOP("MainWindow", "Select Shutter Speed"), "S",
     &CameraControls::selectShutterSpeed},
    {"actionSelectIso", QT_TRANSLATE_NOOP("MainWindow", "Select Iso"), "I", &CameraControls::selectISO},
    {"actionSelectExposure", QT_TRANSLATE_NOOP("MainWindow", "Select Exposure"), "E", &CameraControls::selectExposure},
    {"actionSelectQuality", QT_TRANSLATE_NOOP("MainWindow", "Select Quality"), "Q", &CameraControls::selectQuality},
    {"actionSelectMeteringMode", QT_TRANSLATE_NOOP("MainWindow", "Select Metering Mode"), "M",
     &CameraControls::selectMeteringMode},
    {"actionSelectWhiteBalance", QT_TRANSLATE_NOOP("MainWindow", "Select White Balance"), "W",
     &CameraControls::selectWhiteBalance},
};

const char* const EDIT_SLOTS[4] = {"cut()", "copy()", "paste()", "selectAll()"};
const char* const EDIT_METHODS[4] = {"cut", "copy", "paste", "selectAll"};

// A side dock's panel, scrolling down (never across, which would hide the
// buttons at its right edge). It asks for its panel's own size, but no more
// than a share of the screen's height: a tall panel scrolls rather than
// push the window off the screen, and docks that cannot stand one above the
// other each with that share still ask for more than the screen has, which
// is how the window finds the docks to tab together.
class DockScroll : public QScrollArea {
 public:
  DockScroll(QWidget* panel, const char* name, QWidget* parent) : QScrollArea(parent) {
    setObjectName(QString::fromLatin1(name));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidget(panel);
  }
  QSize minimumSizeHint() const override { return capped(widget() ? widget()->minimumSizeHint() : QSize(), MIN_SHARE); }
  QSize sizeHint() const override { return capped(widget() ? widget()->sizeHint() : QSize(), HINT_SHARE); }

 private:
  // The share of the screen's height a panel asks for at least, and at most.
  static constexpr int MIN_SHARE = 5, HINT_SHARE = 2;

  QSize capped(QSize panel, int share) const {
    const int bar = verticalScrollBar()->sizeHint().width();
    const QScreen* s = screen();
    const int most = s ? s->availableGeometry().height() / share : panel.height();
    return QSize(panel.width() + bar, std::min(panel.height(), std::max(most, bar * 3)));
  }
};

}  // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent),
      m_ui(new Ui::MainWindow),
      m_scriptPanel(nullptr),
      m_maximisedBeforeFullScreen(false),
      m_about(nullptr),
      m_options(nullptr),
      m_editMenu(nullptr),
      m_editActions{} {
  m_ui->setupUi(this);
  m_defaultSize = size();
  createDocks();
  createEditMenu();
  build_step();
  GUIApplication* app = gui_app();
  TL_ASSERT(app != nullptr);
  const appinfo_t* info = appinfo_get();
  setWindowTitle(gui_product_name());
  setAttribute(Qt::WA_MacOpaqueSizeGrip);
  createPanels();
  createCentre();
  build_step();

  m_about = new AboutDialog(this);
  connect(m_ui->actionAbout, &QAction::triggered, m_about, &AboutDialog::show);
  if (!info || tl::string_is_empty(info->feedback_url)) m_ui->actionSubmitFeedback->setVisible(false);
  // Nothing to check for updates against.
  if (!info || tl::string_is_empty(info->update_feed)) m_ui->actionCheckUpdate->setVisible(false);

  connect(m_ui->actionExit, &QAction::triggered, qApp, &QCoreApplication::quit);
  connect(m_ui->actionFullScreen, &QAction::triggered, this, &MainWindow::toggleFullScreen);
  connect(m_ui->actionMinimiseToSystemTray, &QAction::triggered, this, &MainWindow::hide);
  if (!GUIApplication::hasSystemTray()) {
    m_ui->actionMinimiseToSystemTray->setEnabled(false);
    m_ui->actionMinimiseToSystemTray->setToolTip(tr("This desktop has no system tray"));
    m_ui->actionMinimiseToSystemTray->setStatusTip(tr("This desktop has no system tray"));
    m_ui->menuDisplay->setToolTipsVisible(true);
  }
  connect(m_ui->actionResetLayout, &QAction::triggered, this, &MainWindow::handleResetLayout);
  connect(m_ui->actionNewDisplay, &QAction::triggered, this, &MainWindow::handleNewDisplay);
  connect(m_ui->actionLoadScript, &QAction::triggered, this, &MainWindow::handleLoadScript);
  connect(m_ui->actionSubmitFeedback, &QAction::triggered, this, &MainWindow::submitFeedback);
  connect(m_ui->actionCheckUpdate, &QAction::triggered, this, &MainWindow::checkUpdate);
  connect(m_ui->actionDocumentation, &QAction::triggered, this, &MainWindow::launchDocumentation);
  connect(m_ui->actionExitFullScreen, &QAction::triggered, this, &MainWindow::exitFullScreen);
  if (app) {
    Actions& actions = app->getActions();
    connect(m_ui->actionBrowse, &QAction::triggered, &actions, &Actions::photoBrowse);
    connect(m_ui->actionDownloadAll, &QAction::triggered, &actions, &Actions::photoDownloadAll);
    connect(m_ui->actionLocateLog, &QAction::triggered, app, &GUIApplication::locateLog);
    connect(m_ui->actionTakePhoto, &QAction::triggered, &actions, &Actions::cameraShoot);
    connect(m_ui->actionMultiShot, &QAction::triggered, &actions, &Actions::cameraMultiShoot);
    connect(m_ui->actionAutofocus, &QAction::triggered, &actions, &Actions::cameraAutofocus);
    connect(&actions, &Actions::cameraSelectionChanged, this, &MainWindow::updateShootActions);
    AppSignals& signals_ = app->appSignals();
    connect(&signals_, &AppSignals::camerasChanged, this, &MainWindow::updateShootActions);
    connect(&signals_, &AppSignals::filenameValidationFailed, this, &MainWindow::handleFilenameValidationFailed);
    connect(&signals_, &AppSignals::numberingWarning, this, &MainWindow::handleNumberingWarning);
  }
  for (QAction* a : {m_ui->actionTakePhoto, m_ui->actionMultiShot, m_ui->actionAutofocus, m_ui->actionExitFullScreen}) {
    a->setShortcutContext(Qt::WindowShortcut);
    addAction(a);
  }
  updateShootActions();
  createScriptEntries();
  build_step();
  restoreLayout();
  m_maximisedBeforeFullScreen = isMaximized();
}

MainWindow::~MainWindow() {
  // The focus moves while the children go; this is no MainWindow by then.
  QObject::disconnect(m_focusConnection);
  if (gui_photo_viewer().user == getMainWidget()) gui_set_photo_viewer({nullptr, nullptr});
  delete m_ui;
}

// ---- [SECTION] Building -------------------------------------------------------------------------

void MainWindow::createDocks() {
  QFont bold;
  bold.setWeight(75);
  bold.setBold(true);
  for (int i = 0; i < MAINDOCK_COUNT; ++i) {
    QDockWidget* dock = new QDockWidget(tr(MAINWINDOW_DOCKS[i].title), this);
    dock->setObjectName(QString::fromLatin1(MAINWINDOW_DOCKS[i].name));
    dock->setFont(bold);
    dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                      QDockWidget::DockWidgetFloatable);
    QFrame* frame = new QFrame(dock);
    frame->setObjectName(QString::fromLatin1(MAINWINDOW_DOCKS[i].name) + QStringLiteral("Frame"));
    dock->setWidget(frame);
    dock->setTitleBarWidget(new DockTitle(dock));
    dock->hide();
    m_docks[i] = dock;
    m_hasPanel[i] = false;
  }
}

void MainWindow::createPanels() {
  CameraControls* controls = new CameraControls(this);
  // Its fourteen rows are taller than a laptop's screen: it scrolls there.
  setDockPanel(MAINDOCK_CameraControls, new DockScroll(controls, "scrollCameraControls", this));
  build_step();
  ScriptControls* script = new ScriptControls(this);
  m_scriptPanel = script;
  setDockPanel(MAINDOCK_ScriptControls, new DockScroll(script, "scrollScriptControls", this));
  // A list and a log scroll by themselves.
  setDockPanel(MAINDOCK_PhotoList, new PhotoList(this));
  build_step();
  setDockPanel(MAINDOCK_PresetControls, new DockScroll(new PresetControls(this), "scrollPresetControls", this));
  setDockPanel(MAINDOCK_FilenameOptions, new DockScroll(new FilenameOptions(this), "scrollFilenameOptions", this));
  build_step();
  setDockPanel(MAINDOCK_TriggerControls, new DockScroll(new TriggerControls(this), "scrollTriggerControls", this));
  setDockPanel(MAINDOCK_LogViewer, new LogWidget(this));
  build_step();
  createDockToggles();
  createPanelActions(controls, script);
}

void MainWindow::createDockToggles() {
  QMenu* menu = m_ui->menuDisplay;
  QAction* before = m_ui->actionResetLayout;
  for (const docktoggle_t& t : DOCK_TOGGLES) {
    QDockWidget* dock = m_docks[t.dock];
    QAction* toggle = new QAction(tr(t.text), this);
    toggle->setObjectName(QString::fromLatin1(t.name));
    toggle->setCheckable(true);
    const maindock_t which = t.dock;
    connect(toggle, &QAction::triggered, this, [this, which](bool on) { showDock(which, on); });
    // A dock behind another's tab is still on: only one that is hidden is off.
    connect(dock, &QDockWidget::visibilityChanged, toggle, [this, dock, toggle](bool) {
      toggle->setChecked(!dock->isHidden());
      if (dock->isHidden()) QTimer::singleShot(0, this, &MainWindow::shrinkBack);
    });
    // Docked again from its title bar: where it lands it must fit too.
    connect(dock, &QDockWidget::topLevelChanged, this, [this, dock](bool floating) {
      if (floating || dock->isHidden()) return;
      const QSize before = size();
      fitDock(dock);
      keepOnScreen(before);
    });
    menu->insertAction(before, toggle);
  }
  menu->insertSeparator(before);
}

void MainWindow::createPanelActions(CameraControls* controls, ScriptControls* script) {
  for (const selectaction_t& s : SELECT_ACTIONS) {
    QAction* a = new QAction(tr(s.text), this);
    a->setObjectName(QString::fromLatin1(s.name));
    a->setToolTip(a->text());
    a->setShortcut(QKeySequence(QString::fromLatin1(s.key)));
    // The row's dock is opened (or brought to the front) first: the arrow
    // keys that follow change the cameras only where the person sees it.
    const auto slot = s.slot;
    connect(a, &QAction::triggered, controls, [this, controls, slot] {
      showDock(MAINDOCK_CameraControls, true);
      (controls->*slot)();
    });
    a->setShortcutContext(Qt::WindowShortcut);
    addAction(a);
  }
  QAction* run = new QAction(tr("Run Script"), this);
  run->setObjectName(QStringLiteral("actionRunScript"));
  run->setShortcut(QKeySequence(QStringLiteral("R")));
  run->setShortcutContext(Qt::WindowShortcut);
  connect(run, &QAction::triggered, script, &ScriptControls::runScript);
  addAction(run);
}

void MainWindow::createCentre() {
  MainWidget* centre = new MainWidget(this);
  setCentralWidget(centre);
  // The window's own centre shows the photos Actions are asked to show,
  // when it made a photo display at start; a test's other main widgets never
  // take that over.
  if (centre->getDisplayWidget())
    gui_set_photo_viewer(
        {[](void* user, tl::gridphoto_t* photo) { static_cast<MainWidget*>(user)->handleViewPhoto(photo); }, centre});
  m_options = new OptionsDialog(this);
  QAction* options = new QAction(tr("Options"), this);
  options->setObjectName(QStringLiteral("actionOptions"));
  options->setShortcut(QKeySequence(tr("Ctrl+O")));
  m_ui->menuFile->insertAction(m_ui->actionExit, options);
  m_ui->menuFile->insertSeparator(m_ui->actionExit);
  connect(options, &QAction::triggered, m_options, &OptionsDialog::show);
  connect(this, &MainWindow::closeDialogs, m_options, &OptionsDialog::reject);
}

void MainWindow::setDockPanel(maindock_t which, QWidget* panel) {
  QDockWidget* dock = m_docks[which];
  delete dock->widget();
  dock->setWidget(panel);
  m_hasPanel[which] = panel != nullptr;
}

void MainWindow::createEditMenu() {
  m_editMenu = new QMenu(tr("&Edit"), this);
  m_editMenu->setObjectName(QStringLiteral("menuEdit"));
  const char* texts[4] = {QT_TR_NOOP("Cut"), QT_TR_NOOP("Copy"), QT_TR_NOOP("Paste"), QT_TR_NOOP("Select All")};
  const QKeySequence::StandardKey keys[4] = {QKeySequence::Cut, QKeySequence::Copy, QKeySequence::Paste,
                                             QKeySequence::SelectAll};
  for (int i = 0; i < 4; ++i) {
    QAction* a = m_editMenu->addAction(tr(texts[i]));
    a->setShortcut(QKeySequence(keys[i]));
    a->setEnabled(false);
    const char* method = EDIT_METHODS[i];
    connect(a, &QAction::triggered, this, [this, method] {
      if (m_editTarget) QMetaObject::invokeMethod(m_editTarget.data(), method);
    });
    m_editActions[i] = a;
  }
  menuBar()->insertMenu(m_ui->menuDisplay->menuAction(), m_editMenu);
  // The entries act on the widget that has the keyboard focus, so they follow it.
  m_focusConnection = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now && (qobject_cast<QMenu*>(now) || qobject_cast<QMenuBar*>(now))) return;
    m_editTarget = now;
    updateEditActions();
  });
  connect(m_editMenu, &QMenu::aboutToShow, this, &MainWindow::updateEditActions);
}

void MainWindow::updateEditActions() {
  QWidget* target = m_editTarget.data();
  for (int i = 0; i < 4; ++i)
    m_editActions[i]->setEnabled(target && target->metaObject()->indexOfMethod(EDIT_SLOTS[i]) >= 0);
}

QMenu* MainWindow::scriptsMenu() const { return m_ui->menuScripts; }

QList<QAction*> MainWindow::shootActions() const {
  return {m_ui->actionTakePhoto, m_ui->actionMultiShot, m_ui->actionAutofocus};
}

void MainWindow::createScriptEntries() {
  tl::dirname_scope folder;
  gui_resource_dir(folder);
  tl::dirname_append(folder, "scripts");
  tl::stringarray_scope files;
  if (tl::filesys_exists(folder.get())) tl::filesys_find(folder.get(), false, files);
  QAction* load = m_ui->actionLoadScript;
  for (size_t i = 0; i < tl::stringarray_size(files); ++i) {
    const QString path = to_QString(tl::stringarray_get(files, i));
    const QFileInfo info(path);
    if (!path.endsWith(QStringLiteral(".py"))) continue;
    QAction* entry = new QAction(info.completeBaseName().replace(QLatin1Char('_'), QLatin1Char(' ')), this);
    entry->setData(path);
    entry->setToolTip(path);
    connect(entry, &QAction::triggered, this, &MainWindow::handleLoadScript);
    m_ui->menuScripts->insertAction(load, entry);
  }
  if (tl::stringarray_not_empty(files)) m_ui->menuScripts->insertSeparator(load);
  // Its entries load into the script panel: the menu shows with the panel.
  m_ui->menuScripts->menuAction()->setVisible(m_scriptPanel != nullptr);
}

void MainWindow::updateShootActions() {
  GUIApplication* app = gui_app();
  const bool selected = app && tl::gridcameraselection_is_valid(app->getActions().cameraSelection());
  const QString none = selected ? QString() : tr("No camera selected");
  for (QAction* a : {m_ui->actionTakePhoto, m_ui->actionAutofocus}) {
    a->setEnabled(selected);
    a->setToolTip(selected ? a->text() : none);
    a->setStatusTip(none);
  }
  const bool connected = tl::grid_get_status(gui_grid()).cameras_connected > 0;
  m_ui->actionMultiShot->setEnabled(connected);
  m_ui->actionMultiShot->setToolTip(connected ? m_ui->actionMultiShot->text() : tr("No camera connected"));
  m_ui->actionMultiShot->setStatusTip(connected ? QString() : tr("No camera connected"));
}

// ---- [SECTION] Layout ---------------------------------------------------------------------------

void MainWindow::showDock(maindock_t which, bool visible) {
  QDockWidget* dock = m_docks[which];
  if (!visible || !m_hasPanel[which]) {
    dock->setVisible(false);
    return;
  }
  // Behind another dock's tab: brought to the front.
  if (!dock->isHidden()) {
    dock->raise();
    return;
  }
  const QSize before = size();
  dock->setVisible(true);
  if (!dock->isFloating()) fitDock(dock);
  keepOnScreen(before);
  // Tabbed in to fit, or into a group it joins: the dock asked for comes to
  // the front, now and once the layout has settled its tabs.
  dock->raise();
  QTimer::singleShot(0, dock, [dock] {
    if (!dock->isHidden()) dock->raise();
  });
}

QSize MainWindow::room() const {
  const QScreen* s = screen();
  if (!s) return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  // The window's frame, once it has one, takes its share of the screen.
  const QSize frame = isVisible() ? frameGeometry().size() - size() : QSize(0, 0);
  return s->availableGeometry().size() - frame;
}

void MainWindow::settleLayout() {
  QCoreApplication::sendPostedEvents(this, QEvent::LayoutRequest);
  if (layout()) layout()->activate();
}

QSize MainWindow::overflow() {
  settleLayout();
  return minimumSizeHint() - room();
}

QList<QDockWidget*> MainWindow::stacks(Qt::DockWidgetArea area) const {
  // One dock per stack (the one in front of its tabs), top to bottom.
  QList<QDockWidget*> out;
  for (QDockWidget* d : m_docks) {
    if (!d->isVisible() || d->isFloating() || dockWidgetArea(d) != area) continue;
    out.append(d);
  }
  std::sort(out.begin(), out.end(), [](QDockWidget* a, QDockWidget* b) { return a->y() < b->y(); });
  return out;
}

void MainWindow::tabInto(QDockWidget* host, QDockWidget* dock, QList<QPair<QDockWidget*, Qt::DockWidgetArea>>& moved) {
  QList<QDockWidget*> moving = tabifiedDockWidgets(dock);
  moving.prepend(dock);
  for (QDockWidget* d : moving) {
    moved.append(qMakePair(d, dockWidgetArea(d)));
    tabifyDockWidget(host, d);
  }
  dock->raise();
}

void MainWindow::fitDock(QDockWidget* dock) {
  QSize over = overflow();
  if (over.width() <= 0 && over.height() <= 0) return;
  const auto beyond = [](const QSize& s) { return std::max(s.width(), 0) + std::max(s.height(), 0); };
  const int start = beyond(over);
  QList<QPair<QDockWidget*, Qt::DockWidgetArea>> moved;
  const Qt::DockWidgetArea area = dockWidgetArea(dock);
  const bool side = area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea;
  const Qt::DockWidgetArea other = area == Qt::LeftDockWidgetArea ? Qt::RightDockWidgetArea : Qt::LeftDockWidgetArea;
  auto fits = [&] {
    over = overflow();
    return over.width() <= 0 && over.height() <= 0;
  };
  auto attempt = [&] {
    // Side by side they do not fit: first tabbed with the lowest dock of its own side.
    if (side) {
      const QList<QDockWidget*> own = stacks(area);
      for (int i = int(own.size()) - 1; i >= 0; --i)
        if (own[i] != dock) {
          tabInto(own[i], dock, moved);
          break;
        }
      if (fits()) return;
    }
    // Too wide for a column of its own: into the other side's.
    if (side && over.width() > 0) {
      const QList<QDockWidget*> across = stacks(other);
      if (!across.isEmpty()) {
        tabInto(across.back(), dock, moved);
        if (fits()) return;
      }
    }
    // Too tall: the docks standing one above the other in a side column are
    // tabbed together, from the bottom up.
    for (Qt::DockWidgetArea a : {Qt::LeftDockWidgetArea, Qt::RightDockWidgetArea}) {
      for (QList<QDockWidget*> column = stacks(a); column.size() >= 2 && over.height() > 0; column = stacks(a)) {
        tabInto(column[column.size() - 2], column.back(), moved);
        if (fits()) return;
      }
    }
  };
  attempt();
  // Tabs that leave the window as far beyond the screen as before (a screen
  // too small for the centre and one column) only hide docks: undone.
  if (beyond(over) > 0 && beyond(over) >= start) {
    for (int i = int(moved.size()) - 1; i >= 0; --i) {
      addDockWidget(moved[i].second, moved[i].first);
      moved[i].first->show();
    }
  }
}

void MainWindow::keepOnScreen(const QSize& before) {
  if (isFullScreen() || isMaximized()) return;
  settleLayout();
  const QSize have = room();
  if (width() > have.width() || height() > have.height()) resize(size().boundedTo(have));
  if (size() != before) {
    // Hiding the docks again gives the user's size back.
    if (!m_grownFrom.isValid()) m_grownFrom = before;
    m_grownTo = size();
  }
  const QScreen* s = screen();
  if (!s || !isVisible()) return;
  const QRect screen = s->availableGeometry();
  QRect frame = frameGeometry();
  if (screen.contains(frame)) return;
  frame.moveRight(std::min(frame.right(), screen.right()));
  frame.moveBottom(std::min(frame.bottom(), screen.bottom()));
  frame.moveLeft(std::max(frame.left(), screen.left()));
  frame.moveTop(std::max(frame.top(), screen.top()));
  move(frame.topLeft());
}

void MainWindow::shrinkBack() {
  if (!m_grownFrom.isValid() || isFullScreen() || isMaximized()) return;
  // A window the user sized since keeps the user's size.
  if (size() != m_grownTo) {
    m_grownFrom = m_grownTo = QSize();
    return;
  }
  settleLayout();
  resize(m_grownFrom.expandedTo(minimumSizeHint()).boundedTo(size()));
  m_grownTo = size();
  if (size() == m_grownFrom) m_grownFrom = m_grownTo = QSize();
}

// Qt 5.15 keeps a tab bar per tabbed stack of docks among the window's
// children. Tabbing docks together can make it set up one such bar twice
// and lose the first; at the end of a layout pass it shows every bar from a
// copy of the set it had in use, and showing one lays the window out anew,
// which empties and hides the lost bar: the copy then shows it again, empty,
// where it last lay over the docks, taking their clicks and leaving the
// keys with the field focused before. Whether it comes depends on the order
// of that set, so in some starts only. Such a bar is hidden again; a bar in
// use whose docks are all hidden lies outside the window and is Qt's.
bool MainWindow::event(QEvent* event) {
  // A child is polished before it first shows.
  if (event->type() == QEvent::ChildPolished)
    if (QTabBar* bar = qobject_cast<QTabBar*>(static_cast<QChildEvent*>(event)->child())) bar->installEventFilter(this);
  return QMainWindow::event(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // Hidden once Qt's pass is over: one hidden within its own show event
  // would be left half shown.
  if (event->type() == QEvent::Show && watched->parent() == this && qobject_cast<QTabBar*>(watched))
    QTimer::singleShot(0, this, &MainWindow::hideEmptyTabBars);
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::hideEmptyTabBars() {
  for (QTabBar* bar : findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly))
    if (bar->count() == 0 && !bar->isHidden() && rect().intersects(bar->geometry())) bar->hide();
}

void MainWindow::applyDefaultLayout() {
  for (int i = 0; i < MAINDOCK_COUNT; ++i) {
    m_docks[i]->setFloating(false);
    addDockWidget(MAINWINDOW_DOCKS[i].area, m_docks[i]);
  }
  for (int i = 0; i < MAINDOCK_COUNT; ++i) showDock(maindock_t(i), i == MAINDOCK_CameraControls);
}

namespace {

// QSettings reads its files when it is made, and would wait for ever on a
// FIFO: each user file it reads (the program's and its maker's) must be a
// regular file or missing. False, with a Warning naming the file, otherwise.
bool layout_files_are_regular(const char* what) {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  const QString org = QCoreApplication::organizationName();
  const QString app = QCoreApplication::applicationName();
  const QStringList files = {folder + QLatin1Char('/') + org + QLatin1Char('/') + app + QStringLiteral(".conf"),
                             folder + QLatin1Char('/') + org + QStringLiteral(".conf")};
  for (const QString& file : files) {
    const QFileInfo info(file);
    if (!info.exists() || info.isFile()) continue;
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "the settings file %s is not a regular file; %s",
                   file.toUtf8().constData(), what);
    return false;
  }
  return true;
}

}  // namespace

void MainWindow::restoreLayout() {
  applyDefaultLayout();
  if (!layout_files_are_regular("the window takes its default layout")) return;
  QSettings settings;
  const QString file = settings.fileName();
  if (settings.status() != QSettings::NoError) {
    // Kept for the user to look at under the first free ".broken" name (the
    // log names it), never over a copy kept before; the next save writes a
    // fresh file.
    tl::filename_scope broken;
    tl::filename_set(broken, file.toUtf8().constData());
    const bool kept = tl::filesys_keep_broken(broken);
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App,
                   "the settings file %s does not read%s; the window takes its default layout",
                   file.toUtf8().constData(), kept ? " and is kept aside" : "");
    return;
  }
  if (!settings.contains(QStringLiteral("windowState"))) return;
  const bool geometry = restoreGeometry(settings.value(QStringLiteral("geometry")).toByteArray());
  const bool state = restoreState(settings.value(QStringLiteral("windowState")).toByteArray(), 0);
  if (!geometry || !state) {
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App,
                   "the window layout saved in %s does not restore (%s); using the default layout",
                   file.toUtf8().constData(), !state ? "windowState" : "geometry");
    applyDefaultLayout();
  }
  if (isFullScreen()) setWindowState(windowState() & ~Qt::WindowFullScreen);
  // A layout saved with a panel that is not in this program shows nothing for it.
  for (int i = 0; i < MAINDOCK_COUNT; ++i)
    if (!m_hasPanel[i]) m_docks[i]->hide();
}

void MainWindow::saveLayout() {
  if (!layout_files_are_regular("the window layout is not saved")) return;
  QSettings settings;
  settings.setValue(QStringLiteral("geometry"), saveGeometry());
  settings.setValue(QStringLiteral("windowState"), saveState(0));
  settings.sync();
  if (settings.status() != QSettings::NoError)
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "the window layout cannot be saved to %s",
                   settings.fileName().toUtf8().constData());
}

bool MainWindow::tallerThanScreen() const {
  const QScreen* s = screen();
  return s && s->availableGeometry().height() < frameGeometry().height();
}

void MainWindow::fitToScreen() {
  adjustSize();
  // What the docks hold may ask for less than a usable window: it keeps the
  // form's size where the screen has room for it.
  const QScreen* s = screen();
  if (!s) return;
  const QSize frame = frameGeometry().size() - size();
  const QSize room = s->availableGeometry().size() - frame;
  resize(size().expandedTo(m_defaultSize.boundedTo(room)));
}

// Any number may be open; each is its own top-level window (a second
// monitor, a client's screen) and goes when closed or when the program quits.
void MainWindow::handleNewDisplay() {
  DisplayDialog* dialog = new DisplayDialog(nullptr);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(m_ui->actionResetLayout, &QAction::triggered, dialog, &DisplayDialog::handleResetLayout);
  connect(this, &MainWindow::closeDialogs, dialog, &QWidget::close);
  dialog->show();
}

void MainWindow::handleResetLayout() {
  if (MainWidget* centre = qobject_cast<MainWidget*>(getMainWidget())) centre->handleResetLayout();
  {
    appcontext_scope ctx;
    options_reset_scenelayouts(*appcontext_options(ctx));
  }
  showNormal();
  setUpdatesEnabled(false);
  for (QDockWidget* d : m_docks) {
    d->hide();
    d->setFloating(false);
  }
  m_grownFrom = m_grownTo = QSize();
  applyDefaultLayout();
  fitToScreen();
  if (tallerThanScreen()) {
    m_docks[MAINDOCK_CameraControls]->hide();
    m_docks[MAINDOCK_PhotoList]->hide();
    m_docks[MAINDOCK_LogViewer]->setFloating(true);
    m_docks[MAINDOCK_LogViewer]->hide();
    addDockWidget(Qt::LeftDockWidgetArea, m_docks[MAINDOCK_CameraControls]);
    addDockWidget(Qt::RightDockWidgetArea, m_docks[MAINDOCK_PhotoList]);
    showDock(MAINDOCK_CameraControls, true);
    m_docks[MAINDOCK_PhotoList]->hide();
    fitToScreen();
  }
  setUpdatesEnabled(true);
}

// ---- [SECTION] Showing, hiding, full screen -----------------------------------------------------

void MainWindow::show() {
  show_menubar();
  QMainWindow::show();
  if (isFullScreen() || isMinimized()) showNormal();
  if (tallerThanScreen())
    handleResetLayout();
  else
    keepOnScreen(size());
}

void MainWindow::hide() {
  hide_menubar();
  QMainWindow::hide();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (GUIApplication::livesInTray()) {
    event->ignore();
    hide();
    return;
  }
  // The layout is saved on the way out (GUIApplication::release).
  Q_EMIT closeDialogs();
  event->accept();
  QCoreApplication::quit();
}

void MainWindow::restoreFromFullScreen() {
  if (m_maximisedBeforeFullScreen)
    showMaximized();
  else
    showNormal();
}

void MainWindow::toggleFullScreen() {
  if (isFullScreen()) {
    restoreFromFullScreen();
    return;
  }
  m_maximisedBeforeFullScreen = isMaximized();
  showFullScreen();
  ScreenNotice::show(this, tr("Press ESC to exit full screen"));
  if (GUIApplication* app = gui_app()) Q_EMIT app->appSignals().statusMessage("Press ESC to exit full screen");
}

void MainWindow::exitFullScreen() {
  if (isFullScreen()) restoreFromFullScreen();
}

// ---- [SECTION] Commands -------------------------------------------------------------------------

QWidget* MainWindow::getMainWidget() const {
  QWidget* w = centralWidget();
  return w && w->inherits("MainWidget") ? w : nullptr;
}

void MainWindow::checkUpdate() {
  appcontext_scope ctx;
  tl::sparkle_check(*appcontext_sparkle(ctx));
}

void MainWindow::handleLoadScript() {
  if (!m_scriptPanel) return;
  QAction* action = qobject_cast<QAction*>(sender());
  if (action && action->data().isValid())
    static_cast<ScriptControls*>(m_scriptPanel)->loadScript(action->data().toString());
  else
    static_cast<ScriptControls*>(m_scriptPanel)->promptForScript();
  showDock(MAINDOCK_ScriptControls, true);
}

void MainWindow::launchDocumentation() {
  const appinfo_t* info = appinfo_get();
  QString why;
  if (info && !launch_url(info->docs_url, &why)) prompter_open_failed(this, why);
}

void MainWindow::submitFeedback() {
  const appinfo_t* info = appinfo_get();
  QString why;
  if (info && !launch_url(info->feedback_url, &why)) prompter_open_failed(this, why);
}

void MainWindow::enableDebugCamera() {
  const QString cwd = QDir::currentPath();
  const QString folder =
      prompter().folder(this, tr("Select the folder to get simulated photos"),
                        QStandardPaths::writableLocation(QStandardPaths::HomeLocation), QFileDialog::ShowDirsOnly);
  if (!folder.isEmpty()) {
    tl::config_t count;
    tl::config_init(count);
    tl::config_register(count, tl::string_make("tlcamera.num_test_devices"), tl::get_empty_str());
    // Adds a camera to those running; never takes any away.
    const long running = std::strtol(tl::string_cstr(tl::config_value(count)), nullptr, 10);
    tl::string_scope text;
    tl::string_setf(text, "%ld", std::max(running, 1L));
    tl::config_set(count, text);
    tl::config_term(count);
    tl::config_t path;
    tl::config_init(path);
    tl::config_register(path, tl::string_make("tlcamera.test_photo_path"), tl::get_empty_str());
    tl::string_scope chosen;
    string_set(chosen, folder);
    tl::config_set(path, chosen);
    tl::config_term(path);
  }
  QDir::setCurrent(cwd);
}

void MainWindow::handleFilenameValidationFailed(tl::gridphoto_t* photo) {
  if (!photo) return;
  // One box that stays open while the program runs on, listing every photo
  // that failed since it opened.
  if (!m_validationBox) {
    m_failedNames.clear();
    m_validationBox = new QMessageBox(QMessageBox::Critical, tr("%1 Warning").arg(gui_product_name()), QString(),
                                      QMessageBox::Ok, this);
    m_validationBox->setAttribute(Qt::WA_DeleteOnClose);
    m_validationBox->setWindowModality(Qt::NonModal);
  }
  m_failedNames.append(to_QString(photo->photo.name));
  QString text;
  if (m_failedNames.size() == 1) {
    text = tr("The photo did not pass filename validation:\n%1").arg(m_failedNames.front());
  } else {
    const int listed = std::min<int>(int(m_failedNames.size()), MAINWINDOW_MAX_LISTED_NAMES);
    text = tr("%1 photos did not pass filename validation:").arg(m_failedNames.size());
    for (int i = 0; i < listed; ++i) text += QLatin1Char('\n') + m_failedNames[i];
    if (m_failedNames.size() > listed) text += tr("\n... and %1 more").arg(int(m_failedNames.size()) - listed);
  }
  m_validationBox->setText(text);
  prompter().show(*m_validationBox);
}

void MainWindow::handleNumberingWarning(const QString& text) {
  if (text.isEmpty()) return;
  // One box that does not stop the tick, holding each warning since it opened.
  if (!m_numberingBox) {
    m_numberingBox = new QMessageBox(QMessageBox::Warning, tr("%1 Warning").arg(gui_product_name()), QString(),
                                     QMessageBox::Ok, this);
    m_numberingBox->setAttribute(Qt::WA_DeleteOnClose);
    m_numberingBox->setWindowModality(Qt::NonModal);
  }
  QString sentence = text;
  sentence[0] = sentence[0].toUpper();
  const QString shown = m_numberingBox->text();
  if (!shown.split(QStringLiteral("\n\n")).contains(sentence))
    m_numberingBox->setText(shown.isEmpty() ? sentence : shown + QStringLiteral("\n\n") + sentence);
  prompter().show(*m_numberingBox);
}
