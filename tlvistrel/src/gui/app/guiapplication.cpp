// [SECTION] The host the logic runs the desktop through
// [SECTION] Application object
#include "gui/app/guiapplication.h"

#include <dlfcn.h>

#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QPointer>
#include <QSystemTrayIcon>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "appcontext.h"
#include "appenums.h"
#include "appinfo.h"
#include "arguments.h"
#include "gui/app/iconset.h"
#include "gui/app/mainwindow.h"
#include "gui/app/qtmessages.h"
#include "gui/app/stylesheet.h"
#include "gui/base/guicontext.h"
#include "gui/base/prompter.h"
#include "gui/dialog/addnodedialog.h"
#include "gui/dialog/confirmationdialog.h"
#include "gui/dialog/errordialog.h"
#include "gui/dialog/warningdialog.h"
#include "gui/display/displaydevice.h"
#include "gui/display/displayhooks.h"
#include "gui/model/cameragridmodel.h"
#include "gui/model/cameragroupsmodel.h"
#include "gui/model/nodegridmodel.h"
#include "gui/model/photogridmodel.h"
#include "hostsetup.h"
#include "logic.h"
#include "options.h"
#include "platformhelpers.h"
#include "resources.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/core/resource.h"
#include "tl/grid/grid.h"
#include "tl/services/sparkle.h"

namespace {

GUIApplication::updatefn_t g_update = nullptr;
GUIApplication::trayprobe_t g_tray_probe = nullptr;
GUIApplication* g_clipboard_owner = nullptr;

constexpr int TICK_MS = 30;
constexpr int PRIORITY_TICK_MS = 0;
constexpr int64_t PRIORITY_BUDGET_MS = 16;

uint16_t update_logic(int64_t budget, tl::timeunit_t unit) {
  appcontext_scope ctx;
  return logic_update(*appcontext_logic(ctx), budget, unit);
}

// Opening the display's device (the GL driver's context, the font atlas)
// takes long enough to miss ticks.
void device_step(void* app) { static_cast<GUIApplication*>(app)->tickIfDue(); }

// ---- [SECTION] The host the logic runs the desktop through --------------------------------------

// The platform Qt will open: the first of QT_QPA_PLATFORM's list, else xcb.
std::string platform_name() {
  const char* env = std::getenv("QT_QPA_PLATFORM");
  std::string name = env ? env : "";
  const size_t end = name.find_first_of(";:");
  if (end != std::string::npos) name.resize(end);
  return name;
}

bool env_set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// An X display that does not answer makes Qt end the process: it is asked
// first, through the library Qt's own X plug-in loads. The connection that
// asked stays open until Qt has its own: a virtual X server whose last client
// leaves resets itself, and Qt's connection would wait out the reset.
struct displayprobe_t {
  void* library;
  void* connection;
  void (*disconnect)(void*);
};
displayprobe_t g_probe = {nullptr, nullptr, nullptr};

void display_probe_release() {
  if (g_probe.connection) g_probe.disconnect(g_probe.connection);
  if (g_probe.library) dlclose(g_probe.library);
  g_probe = displayprobe_t{nullptr, nullptr, nullptr};
}

bool x_display_answers() {
  display_probe_release();
  void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!xcb) return true;  // Qt will say what is wrong
  using connect_fn = void* (*)(const char*, int*);
  using error_fn = int (*)(void*);
  using disconnect_fn = void (*)(void*);
  auto do_connect = reinterpret_cast<connect_fn>(dlsym(xcb, "xcb_connect"));
  auto has_error = reinterpret_cast<error_fn>(dlsym(xcb, "xcb_connection_has_error"));
  auto disconnect = reinterpret_cast<disconnect_fn>(dlsym(xcb, "xcb_disconnect"));
  if (!do_connect || !has_error || !disconnect) {
    dlclose(xcb);
    return true;
  }
  void* c = do_connect(nullptr, nullptr);
  const bool ok = c && has_error(c) == 0;
  g_probe = displayprobe_t{xcb, c, disconnect};
  if (!ok) display_probe_release();
  return ok;
}

bool host_prepare() {
  std::string why;
  if (guiapplication_no_display(why)) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App,
                   "no display to open the desktop on (%s); run with --cli for the command-line mode", why.c_str());
    return false;
  }
  qtmessages_install();
  host_log_start("desktop mode", host_choose_simulated_cameras());
  return true;
}

GUIApplication* host_create(int& argc, char** argv) { return new GUIApplication(argc, argv); }

void host_load_resources() {
  appcontext_scope ctx;
  resources_load(*appcontext_resources(ctx));
}

int host_run(GUIApplication& app) { return app.run(); }

void host_destroy(GUIApplication* app) {
  delete app;
  display_probe_release();
  qtmessages_uninstall();
}

void host_unload_resources() {
  appcontext_scope ctx;
  resources_unload(*appcontext_resources(ctx));
}

void host_photo_taken(GUIApplication& app, tl::gridphoto_t* photo) {
  app.photoEvent(GUIApplication::PHOTOEVENT_Taken, photo);
}
void host_photo_saved(GUIApplication& app, tl::gridphoto_t* photo) {
  app.photoEvent(GUIApplication::PHOTOEVENT_Saved, photo);
}
void host_validation_failed(GUIApplication& app, tl::gridphoto_t* photo) {
  app.photoEvent(GUIApplication::PHOTOEVENT_ValidationFailed, photo);
}
void host_wake_screensaver(GUIApplication& app) { app.wakeScreensaver(); }
void host_numbering_warning(GUIApplication& app, const char* text) { app.numberingNotice(QString::fromUtf8(text)); }
void host_finishing_downloads(GUIApplication& app, uint64_t downloads) { app.finishingDownloads(downloads); }

// The refusal as its box shows it: a sentence, and the folder at its end
// broken only between folders (a folder's name may hold spaces).
QString refusal_text(const char* text) {
  QString out = QString::fromUtf8(text);
  if (!out.isEmpty()) out[0] = out[0].toUpper();
  const int at = out.indexOf(QLatin1String(": /"));
  if (at < 0) return out;
  const QString path = out.mid(at + 2);
  QString broken;
  for (int i = 0; i < path.size(); ++i) {
    if (i > 0 && path[i] == QLatin1Char('/')) broken += QChar(0x200B);  // a break may come here ...
    broken += path[i] == QLatin1Char(' ') ? QChar(0x00A0) : path[i];    // ... and never inside a name
  }
  return out.left(at + 2) + broken;
}

// Before the logic starts: an application object of its own for the box,
// unless one is there already.
void host_start_refused(const char* text) {
  std::unique_ptr<QApplication> own;
  if (!QCoreApplication::instance()) {
    std::string why;
    if (guiapplication_no_display(why)) return;
    own.reset(new QApplication(arguments_argc(), arguments_argv()));
    display_probe_release();
  }
  const appinfo_t* info = appinfo_get();
  prompter().message(nullptr, QMessageBox::Critical, info ? to_QString(info->name) : QString(), refusal_text(text),
                     QMessageBox::Ok, QMessageBox::Ok);
}

}  // namespace

const guihost_t guiapplication_host = {
    host_prepare,           host_create,           host_load_resources,    host_run,
    host_destroy,           host_unload_resources, host_photo_taken,       host_photo_saved,
    host_validation_failed, host_wake_screensaver, host_numbering_warning, host_finishing_downloads,
    host_start_refused,
};

bool guiapplication_no_display(std::string& why) {
  const std::string platform = platform_name();
  if (platform.empty() && !env_set("DISPLAY") && !env_set("WAYLAND_DISPLAY")) {
    why = "DISPLAY and WAYLAND_DISPLAY are not set";
    return true;
  }
  if (platform.empty() || platform == "xcb") {
    if (!env_set("DISPLAY")) {
      why = "DISPLAY is not set";
      return true;
    }
    if (!x_display_answers()) {
      why = std::string("the X display ") + std::getenv("DISPLAY") + " does not answer";
      return true;
    }
  }
  return false;
}

// ---- [SECTION] Application object ---------------------------------------------------------------

GUIApplication::GUIApplication(int& argc, char** argv)
    : QApplication(argc, argv),
      m_gpu(nullptr),
      m_actions(nullptr),
      m_shared{&m_actions, nullptr, nullptr, nullptr, nullptr, nullptr, confirmationdialog_ask, addnodedialog_ask},
      m_barcodeModel(nullptr),
      m_window(nullptr),
      m_warningDialog(nullptr),
      m_tray(nullptr),
      m_trayMenu(nullptr),
      m_finishing(nullptr),
      m_released(false),
      m_building(false),
      m_inTick(false),
      m_quitting(false),
      m_timerStarts(0),
      m_beeps(0) {
  heaptrim_init(m_heaptrim);
  // Qt holds its own connection to the display now.
  display_probe_release();
  m_gpu = displaydevice_create(device_step, this);
  gui_set_shared(&m_shared);
  gui_set_app_signals(&m_signals);
  connect(&m_signals, &AppSignals::locateLogRequested, this, &GUIApplication::locateLog);
  connect(&m_signals, &AppSignals::cameraLostBeepRequested, this, &GUIApplication::playCameraLostSound);
  // The dialogs' window icons name built-in images directly.
  resources_register_builtin();
  connect(this, &QCoreApplication::aboutToQuit, this, &GUIApplication::handleQuit);
  connect(&m_timer, &QTimer::timeout, this, &GUIApplication::handleUpdate);
  connect(this, &QGuiApplication::lastWindowClosed, this, &GUIApplication::handleLastWindowClosed);
  // The clipboard autofill reads the text kept from the change signal:
  // asking the clipboard every tick is a round trip to the display server.
  if (QClipboard* clipboard = QGuiApplication::clipboard()) {
    m_clipboard = clipboard->text(QClipboard::Clipboard);
    connect(clipboard, &QClipboard::dataChanged, this,
            [this, clipboard] { m_clipboard = clipboard->text(QClipboard::Clipboard); });
  }
  g_clipboard_owner = this;
  logic_set_clipboard_reader([](tl::string_t& text) {
    if (!g_clipboard_owner) return false;
    string_set(text, g_clipboard_owner->m_clipboard);
    return true;
  });
}

GUIApplication::~GUIApplication() {
  release();
  delete m_finishing;
  gui_set_shared(nullptr);
  if (gui_app_signals() == &m_signals) gui_set_app_signals(nullptr);
  if (g_clipboard_owner == this) {
    g_clipboard_owner = nullptr;
    logic_set_clipboard_reader(nullptr);
  }
}

bool GUIApplication::hasSystemTray() {
  return g_tray_probe ? g_tray_probe() : QSystemTrayIcon::isSystemTrayAvailable();
}

bool GUIApplication::livesInTray() {
  appcontext_scope ctx;
  const bool minimised = appcontext_options(ctx)->startMinimised || arguments_minimised();
  return minimised && hasSystemTray();
}

void GUIApplication::setUpdateFunction(updatefn_t fn) { g_update = fn; }
void GUIApplication::setTrayProbe(trayprobe_t probe) { g_tray_probe = probe; }

int GUIApplication::run() {
  start();
  return finish(exec());
}

namespace {

void enable_debug_camera() {
  GUIApplication* app = gui_app();
  if (app && app->getWindow()) app->getWindow()->enableDebugCamera();
}

// What the scene's Debug window asks of the widget side.
const scenehooks_t k_display_hooks = {nullptr, nullptr, stylesheet_load, enable_debug_camera};

void clear_selections(Actions& actions) {
  actions.selectCamera(nullptr);
  actions.selectNode(nullptr);
  actions.selectPhoto(nullptr);
  actions.selectBarcode(nullptr);
}

}  // namespace

void GUIApplication::start() {
  m_released = false;
  if (!m_gpu) m_gpu = displaydevice_create(device_step, this);
  appcontext_scope ctx;
  const options_t& options = *appcontext_options(ctx);
  stylesheet_load();
  displayhooks_set_defaults(k_display_hooks);
  QPalette palette = QApplication::palette();
  palette.setBrush(QPalette::Disabled, QPalette::Light, QBrush(QColor(0, 0, 0, 0)));
  palette.setBrush(QPalette::Link, QBrush(QColor(180, 180, 255)));
  palette.setBrush(QPalette::LinkVisited, QBrush(QColor(180, 180, 255)));
  QApplication::setPalette(palette);
  // The shared models come before the window, whose views build their
  // proxies over them. No view shows barcodes: their model stays unbuilt.
  if (!m_shared.camera_model) m_shared.camera_model = new CameraGridModel(nullptr);
  if (!m_shared.node_model) m_shared.node_model = new NodeGridModel(nullptr);
  if (!m_shared.photo_model) m_shared.photo_model = new PhotoGridModel(nullptr);
  if (!m_shared.camera_groups_model) m_shared.camera_groups_model = new CameraGroupsModel(nullptr);
  // The records an earlier run selected may be gone with its grid; the
  // panels read the anchor camera as they are built.
  clear_selections(m_actions);
  // Before the first tick: a camera may be lost while the window is built.
  if (!m_warningDialog) m_warningDialog = new WarningDialog(nullptr);
  // The cameras and the External API came up while Qt did: the first tick
  // takes them in now, and more follow while the window and the display's
  // device are made (tickIfDue), so neither waits for the window. What is
  // built after a tick reads the state as it stands.
  m_quitting = false;
  m_building = true;
  handleUpdate();
  m_window = new MainWindow(nullptr);
  m_shared.window = m_window;
  // The popup stands beside the window, never in front of its keys: with it
  // open (and active) T, Z and F still fire the cameras that are left.
  m_warningDialog->addActions(m_window->shootActions());
  tickIfDue();
  createSystemTrayIcon();
  installEventFilter(this);
  restartTimer(TICK_MS);
  const bool minimised = options.startMinimised || arguments_minimised();
  if (minimised && hasSystemTray()) {
    m_window->hide();
    if (arguments_lightroom()) show_lightroom();
  } else {
    if (minimised)
      tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App,
                     "this desktop has no system tray to start minimised into: showing the window");
    m_window->show();
  }
  tickIfDue();
  m_building = false;
  // What came while the window was built reaches the panels built with it.
  const QVector<news_t> held = std::move(m_held);
  m_held.clear();
  for (const news_t& news : held) relay(news);
  Q_EMIT m_signals.appStart();
}

int GUIApplication::finish(int code) {
  if (code != 0) showErrorDialog();
  return code;
}

void GUIApplication::release() {
  if (m_released) return;
  m_released = true;
  m_quitting = false;
  m_held.clear();
  tl::disable_resource_cache();
  if (m_window) {
    Q_EMIT m_window->closeDialogs();
    // Every way out (Exit, the tray, a signal) keeps the layout.
    m_window->saveLayout();
  }
  delete m_warningDialog;
  m_warningDialog = nullptr;
  m_shared.window = nullptr;
  delete m_window;
  m_window = nullptr;
  // What the panels selected belongs to a grid that may go before this object.
  clear_selections(m_actions);
  delete m_shared.camera_groups_model;
  m_shared.camera_groups_model = nullptr;
  delete m_shared.photo_model;
  m_shared.photo_model = nullptr;
  delete m_shared.node_model;
  m_shared.node_model = nullptr;
  delete m_shared.camera_model;
  m_shared.camera_model = nullptr;
  m_timer.stop();
  removeEventFilter(this);
  delete m_tray;
  m_tray = nullptr;
  delete m_trayMenu;
  m_trayMenu = nullptr;
  displaydevice_destroy(m_gpu);
  m_gpu = nullptr;
}

void GUIApplication::finishingDownloads(uint64_t downloads) {
  if (downloads == 0) {
    delete m_finishing;
    m_finishing = nullptr;
  } else {
    const QString text = tr("Finishing %1…").arg(QString::fromStdString(tl::count_text(downloads, "download")));
    if (!m_finishing) {
      m_finishing = new QLabel(text);
      const appinfo_t* info = appinfo_get();
      if (info) m_finishing->setWindowTitle(to_QString(info->name));
      m_finishing->setMargin(24);
      m_finishing->show();
    } else if (m_finishing->text() != text) {
      m_finishing->setText(text);
    }
  }
  processEvents();
}

QWidget* GUIApplication::finishingNotice() const { return m_finishing; }

void GUIApplication::createSystemTrayIcon() {
  // Without a tray the last window's close ends the program: nothing else
  // could bring a window back.
  const bool tray = hasSystemTray();
  setQuitOnLastWindowClosed(!tray);
  if (!tray) return;
  QMenu* menu = new QMenu;
  m_trayMenu = menu;
  QAction* show = new QAction(tr("Show Window"), this);
  QAction* browse = new QAction(tr("Browse Photos"), this);
  QAction* locate = new QAction(tr("Locate Log File"), this);
  QAction* exit = new QAction(tr("Exit"), this);
  connect(show, &QAction::triggered, this, &GUIApplication::showWindow);
  connect(browse, &QAction::triggered, &m_actions, &Actions::photoBrowse);
  connect(locate, &QAction::triggered, this, &GUIApplication::locateLog);
  connect(exit, &QAction::triggered, this, &QCoreApplication::quit);
  menu->addAction(show);
  menu->addAction(browse);
  menu->addAction(locate);
  menu->addSeparator();
  menu->addAction(exit);
  const appinfo_t* info = appinfo_get();
  m_tray = new QSystemTrayIcon(this);
  if (info) {
    m_tray->setIcon(QIcon(to_QString(info->icon)));
    m_tray->setToolTip(to_QString(info->name));
  }
  m_tray->setContextMenu(menu);
  m_tray->setVisible(true);
}

void GUIApplication::restartTimer(int interval) {
  m_timer.start(interval);
  ++m_timerStarts;
}

void GUIApplication::showErrorDialog() {
  tl::log_flush();
  ErrorDialog dialog(nullptr);
  prompter().exec(dialog);
}

void GUIApplication::locateLog() {
  tl::log_flush();
  QString why;
  if (!launch_browser(tl::get_datadir(), &why)) prompter_open_failed(m_window, why);
}

void GUIApplication::handleQuit() { release(); }

void GUIApplication::tickIfDue() {
  // Never inside a tick: a step that a tick's receivers started.
  if (m_inTick || m_quitting || (m_lastTick.isValid() && m_lastTick.elapsed() < TICK_MS)) return;
  handleUpdate();
}

void GUIApplication::handleUpdate() {
  appcontext_scope ctx;
  // An exit asked for while start() built the window, before any event loop
  // ran, is asked again by the loop's first tick; the logic hears no more.
  if (m_quitting) {
    QCoreApplication::exit(appcontext_logic(ctx)->exit_code);
    return;
  }
  m_lastTick.start();
  m_inTick = true;
  struct done_t {
    bool& flag;
    ~done_t() { flag = false; }
  } done{m_inTick};
  const options_t& options = *appcontext_options(ctx);
  const updatefn_t update = g_update ? g_update : update_logic;
  uint16_t flags = 0;
  // The photos of a tick reach the views as one insertion, not one per photo.
  QPointer<PhotoGridModel> photos = gui_photo_model();
  if (photos) photos->holdRows();
  if (options.networkPriorityMode) {
    flags = update(PRIORITY_BUDGET_MS, tl::TIMEUNIT_Milliseconds);
    if (m_timer.interval() != PRIORITY_TICK_MS) restartTimer(PRIORITY_TICK_MS);
  } else {
    flags = update(0, tl::TIMEUNIT_Zero);
    if (m_timer.interval() != TICK_MS) restartTimer(TICK_MS);
  }
  if (photos) photos->showHeldRows();
  if (flags & UPDATEFLAG_ExitRequested) {
    if (m_building) m_quitting = true;
    QCoreApplication::exit(appcontext_logic(ctx)->exit_code);
    return;
  }
  if (flags & UPDATEFLAG_FirstUpdate) {
    const appinfo_t* info = appinfo_get();
    if (info) tl::sparkle_start(*appcontext_sparkle(ctx), options.checkForUpdates, info->update_key, info->update_feed);
  }
  host_log_changes(flags);
  if (flags & UPDATEFLAG_OptionsChanged) Q_EMIT m_signals.optionsChanged();
  if (flags & UPDATEFLAG_NumberingChanged) Q_EMIT m_signals.numberingChanged();
  if (flags & UPDATEFLAG_NetworkChanged) Q_EMIT m_signals.networkChanged();
  if (flags & UPDATEFLAG_CamerasChanged) Q_EMIT m_signals.camerasChanged();
  if (flags & UPDATEFLAG_NodesChanged) Q_EMIT m_signals.nodesChanged();
  if (flags & UPDATEFLAG_BandwidthChanged) Q_EMIT m_signals.bandwidthChanged();
  if (flags & UPDATEFLAG_TransfersChanged) Q_EMIT m_signals.transfersChanged();
  if (flags & UPDATEFLAG_CameraLost) {
    playCameraLostSound();
    if (m_warningDialog && options.showCameraLostPopup && !arguments_lightroom()) {
      m_warningDialog->show();
      QApplication::alert(m_warningDialog, 0);
    }
  }
  Q_EMIT m_signals.tickBegin();
  Q_EMIT m_signals.tick();
  Q_EMIT m_signals.tickEnd();
  const int64_t now_ms = tl::time_compute_units(tl::time_counter(), tl::TIMEUNIT_Milliseconds);
  if (heaptrim_due(m_heaptrim, tl::array_size(tl::grid_photos(gui_grid())), now_ms)) heaptrim_run();
}

void GUIApplication::photoEvent(photoevent_t kind, tl::gridphoto_t* photo) {
  relay(news_t{false, kind, photo, QString()});
}

void GUIApplication::numberingNotice(const QString& text) { relay(news_t{true, PHOTOEVENT_Taken, nullptr, text}); }

void GUIApplication::relay(const news_t& news) {
  if (m_building) {
    m_held.append(news);
    return;
  }
  if (news.numbering) {
    Q_EMIT m_signals.numberingWarning(news.text);
    return;
  }
  switch (news.kind) {
    case PHOTOEVENT_Taken: Q_EMIT m_signals.photoTaken(news.photo); break;
    case PHOTOEVENT_Saved: Q_EMIT m_signals.photoSaved(news.photo); break;
    case PHOTOEVENT_ValidationFailed: Q_EMIT m_signals.filenameValidationFailed(news.photo); break;
  }
}

void GUIApplication::playCameraLostSound() {
  ++m_beeps;
  QApplication::beep();
}

// Empty on Linux: the desktop has no screen saver call to make on a photo update.
void GUIApplication::wakeScreensaver() {}

void GUIApplication::handleLastWindowClosed() {
  if (!quitOnLastWindowClosed()) hide_menubar();
}

void GUIApplication::showWindow() {
  if (!m_window) return;
  m_window->show();
  m_window->raise();
  m_window->activateWindow();
}

namespace {

// A button whose menu was open never hears the mouse leave it (the menu had
// the mouse): unless the mouse is on it now, it is drawn as not under it.
void clear_stale_hover() {
  const QPoint at = QCursor::pos();
  for (QWidget* w : QApplication::allWidgets()) {
    QAbstractButton* button = qobject_cast<QAbstractButton*>(w);
    if (!button || !button->testAttribute(Qt::WA_UnderMouse)) continue;
    if (button->isVisible() && button->rect().contains(button->mapFromGlobal(at))) continue;
    button->setAttribute(Qt::WA_UnderMouse, false);
    button->update();
  }
}

}  // namespace

bool GUIApplication::eventFilter(QObject* watched, QEvent* event) {
  // The wheel over a combo box scrolls what holds it, never the value.
  if (event->type() == QEvent::Wheel && qobject_cast<QComboBox*>(watched)) {
    event->ignore();
    return true;
  }
  // Once the menu is gone and its command ran.
  if (event->type() == QEvent::Hide && qobject_cast<QMenu*>(watched))
    QMetaObject::invokeMethod(
        this, [] { clear_stale_hover(); }, Qt::QueuedConnection);
  return QApplication::eventFilter(watched, event);
}
