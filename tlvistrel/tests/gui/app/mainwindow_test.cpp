// The main window: its object names and menus, the window's own keys on the
// active window (Z fires every node, T waits for a selection, F2 with its
// hint over the window and Esc), the Edit entries on the focus widget, the
// saved layout and what a broken one gives, the docks tabbed to fit the
// screen with no empty tab bar left over them, the Scripts menu, the filename
// validation box, the debug camera and the messages of openers that fail.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTextBrowser>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appcontext.h"
#include "desktoptest.h"
#include "grid_net_support.h"
#include "gui/app/guiapplication.h"
#include "gui/app/mainwindow.h"
#include "gui/base/guicontext.h"
#include "gui/dialog/displaydialog.h"
#include "gui/dialog/screennotice.h"
#include "gui/shell/actions.h"
#include "options.h"
#include "platformhelpers.h"
#include "tl/core/config.h"
#include "tl/core/context.h"
#include "tl/core/file.h"
#include "tl/grid/gridmsg.h"
#include "tltest.h"

namespace {

int g_window_ticks = 0;
std::function<void()> g_during_tick;
uint16_t counting_update(int64_t, tl::timeunit_t) {
  ++g_window_ticks;
  if (g_during_tick) g_during_tick();
  return 0;
}

QStringList entries(QMenu* menu) {
  QStringList out;
  for (QAction* a : menu->actions())
    if (a->isVisible()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
  return out;
}

void clear_settings() {
  QSettings settings;
  settings.clear();
  settings.sync();
}

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    g_window_ticks = 0;
    g_during_tick = nullptr;
    GUIApplication::setUpdateFunction(counting_update);
    GUIApplication::setTrayProbe([] { return false; });
    clear_settings();
  }
  void TearDown() override {
    desktoptest::app().release();
    GUIApplication::setUpdateFunction(nullptr);
    GUIApplication::setTrayProbe(nullptr);
    gui_set_resource_dir(nullptr);
    clear_settings();
  }
  MainWindow* start() {
    desktoptest::app().start();
    return desktoptest::app().getWindow();
  }
};

}  // namespace

// The objects other code finds by name are there; the commands whose targets
// the program does not hold are not; the menus hold what they show.
TEST_F(Window, ObjectNamesAndMenus) {
  MainWindow* w = start();
  ASSERT_NE(w, nullptr);
  // The form's 1000 x 600, within what the (800 x 600 offscreen) screen has room for.
  // No wider than the form unless the panels beside the display need more.
  EXPECT_TRUE(w->width() >= 700 && w->width() <= std::max(1000, w->minimumSizeHint().width())) << w->width();
  EXPECT_TRUE(w->height() >= 500 && w->height() <= 600) << w->height();
  EXPECT_EQ(w->objectName(), QStringLiteral("MainWindow"));
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Vistrel 4"));
  for (const char* name :
       {"actionExit", "actionFullScreen", "actionMinimiseToSystemTray", "actionResetLayout", "actionBrowse",
        "actionDownloadAll", "actionLoadScript", "actionSubmitFeedback", "actionLocateLog", "actionCheckUpdate",
        "actionDocumentation", "actionAbout", "actionTakePhoto", "actionMultiShot", "actionAutofocus",
        "actionExitFullScreen", "actionOptions", "actionNewDisplay"})
    EXPECT_NE(w->findChild<QAction*>(QString::fromLatin1(name)), nullptr) << name;
  for (const char* name : {"menuFile", "menuEdit", "menuDisplay", "menuPhotos", "menuScripts", "menuHelp"})
    EXPECT_NE(w->findChild<QMenu*>(QString::fromLatin1(name)), nullptr) << name;
  // The default layout shows Camera Controls alone; each dock holds its panel.
  w->show();
  desktoptest::process_events();
  for (const char* name : {"dockCameraControls", "dockPhotoList", "dockPresetControls", "dockFilenameOptions",
                           "dockTriggerControls", "dockScriptControls", "dockLogViewer"}) {
    QDockWidget* dock = w->findChild<QDockWidget*>(QString::fromLatin1(name));
    ASSERT_NE(dock, nullptr) << name;
    EXPECT_EQ(dock->isVisible(), std::string(name) == "dockCameraControls") << name;
    EXPECT_EQ(dock->widget()->objectName().endsWith(QStringLiteral("Frame")), false) << name << ": a panel";
  }
  QStringList bar;
  for (QAction* a : w->menuBar()->actions())
    if (a->isVisible()) bar << a->text();
  EXPECT_EQ(bar, (QStringList{"File", "&Edit", "Display", "Photos", "Scripts", "Help"}));
  EXPECT_EQ(entries(w->findChild<QMenu*>("menuFile")), (QStringList{"Options", "-", "Exit"}));
  EXPECT_EQ(w->findChild<QAction*>("actionOptions")->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
  EXPECT_EQ(entries(w->editMenu()), (QStringList{"Cut", "Copy", "Paste", "Select All"}));
  EXPECT_EQ(entries(w->findChild<QMenu*>("menuDisplay")),
            (QStringList{"New Display Window", "Full Screen", "Minimise to System Tray", "-", "Camera Controls",
                         "Script Controls", "Recent Photos", "Log", "Camera Presets", "Filename Options",
                         "Trigger Controls", "-", "Reset Layout"}));
  EXPECT_EQ(entries(w->findChild<QMenu*>("menuPhotos")), (QStringList{"Browse ...", "Download All"}));
  // No update feed: nothing to check.
  EXPECT_EQ(
      entries(w->findChild<QMenu*>("menuHelp")),
      (QStringList{"Submit Feedback/Feature Request", "Locate Log File", "Documentation ...", "About Vistrel ..."}));
  // The window's own shortcuts are in no menu.
  QStringList own;
  for (QAction* a : w->actions()) own << a->shortcut().toString();
  EXPECT_EQ(own, (QStringList{"A", "S", "I", "E", "Q", "M", "W", "R", "T", "Z", "F", "Esc"}));
}

// Keys on the active window: Z fires every node of the GRID; T and F wait for
// a selection and say so; F2 enters full screen and Esc brings a maximised
// window back maximised.
TEST_F(Window, SingleKeysOnTheActiveWindow) {
  gridtest::gridnet_t net;
  gridtest::testgrid_t& a = net.add("127.0.0.1", 0);
  gridtest::testgrid_t& b = net.add("127.0.0.2", 0);
  net.join(a, b);
  ASSERT_TRUE(net.pump_until([&] {
    tl::gridnode_t* ab = a.node_of(b);
    return ab && ab->status == tl::GRIDNODESTATUS_Ready && !ab->is_synchronising && ab->synced_version != 0;
  }));
  net.settle();
  desktoptest::grid_in_use in_use(a.grid);
  // The shared models observe this grid: they go before it does.
  struct released_first {
    ~released_first() { desktoptest::app().release(); }
  } released;
  MainWindow* w = start();
  // No camera selected, whatever the shared application held before.
  desktoptest::app().getActions().selectCamera(nullptr);
  QAction* take = w->findChild<QAction*>("actionTakePhoto");
  QAction* multi = w->findChild<QAction*>("actionMultiShot");
  EXPECT_FALSE(multi->isEnabled());
  EXPECT_EQ(multi->toolTip(), QStringLiteral("No camera connected"));
  a.grid.status.cameras_connected = 2;  // as the grid's update would count them
  Q_EMIT desktoptest::app().appSignals().camerasChanged();
  EXPECT_TRUE(multi->isEnabled());
  EXPECT_FALSE(take->isEnabled());
  EXPECT_EQ(take->toolTip(), QStringLiteral("No camera selected"));

  w->showMaximized();
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  QTest::keyClick(w, Qt::Key_Z);
  ASSERT_TRUE(net.pump_until([&] { return a.stub.count(tl::GRIDMSG_Shoot) == 1; }));
  net.settle();
  EXPECT_EQ(net.link(a, b)->requests(tl::GRIDMSG_Shoot), 1u);
  QTest::keyClick(w, Qt::Key_T);
  net.settle();
  EXPECT_EQ(a.stub.count(tl::GRIDMSG_Shoot), 1u);

  std::vector<std::string> status;
  QMetaObject::Connection told = QObject::connect(&desktoptest::app().appSignals(), &AppSignals::statusMessage,
                                                  [&status](const char* text) { status.push_back(text); });
  ASSERT_TRUE(w->isMaximized());
  QTest::keyClick(w, Qt::Key_F2);
  EXPECT_TRUE(w->isFullScreen());
  EXPECT_EQ(status, std::vector<std::string>{"Press ESC to exit full screen"});
  // The hint is shown over the window, where the person looks, until the
  // window leaves full screen.
  ScreenNotice* notice = ScreenNotice::of(w);
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->isVisible());
  EXPECT_EQ(notice->text(), QStringLiteral("Press ESC to exit full screen"));
  EXPECT_TRUE(w->screen()->geometry().contains(notice->geometry())) << notice->x() << "," << notice->y();
  QObject::disconnect(told);
  QTest::keyClick(w, Qt::Key_Escape);
  EXPECT_FALSE(w->isFullScreen());
  EXPECT_EQ(ScreenNotice::of(w), nullptr);
  // A notice goes by itself after its time.
  ScreenNotice::show(w, QStringLiteral("brief"), 10);
  EXPECT_NE(ScreenNotice::of(w), nullptr);
  EXPECT_TRUE(desktoptest::wait_for([&] { return ScreenNotice::of(w) == nullptr; }));
  EXPECT_TRUE(w->isMaximized());
  QTest::keyClick(w, Qt::Key_Escape);  // not full screen: nothing
  EXPECT_TRUE(w->isMaximized());
}

// The Edit entries act on the focus widget and are enabled only when it has
// the command; a line edit keeps its own Ctrl+C.
TEST_F(Window, EditEntriesFollowTheFocusWidget) {
  MainWindow* w = start();
  w->show();
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  QLineEdit* edit = new QLineEdit(w->centralWidget());
  edit->setText(QStringLiteral("Session 7"));
  edit->show();
  edit->setFocus();
  desktoptest::process_events();
  const QList<QAction*> entries = w->editMenu()->actions();
  for (QAction* a : entries) EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
  entries[3]->trigger();  // Select All
  EXPECT_EQ(edit->selectedText(), QStringLiteral("Session 7"));
  QApplication::clipboard()->setText(QStringLiteral("before"));
  edit->setSelection(0, 7);
  QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Session"));
  entries[0]->trigger();  // Cut
  EXPECT_EQ(edit->text(), QStringLiteral(" 7"));

  edit->clearFocus();
  w->setFocus();
  desktoptest::process_events();
  for (QAction* a : entries) EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
  delete edit;
}

// The layout comes back from the settings store; a state that does not
// restore and a settings file that does not read give the default layout
// and a Warning naming the file, the unreadable file kept beside.
TEST_F(Window, LayoutRoundTripAndBrokenLayouts) {
  MainWindow* w = start();
  const QSize default_size = w->size();
  w->show();
  w->resize(901, 503);
  desktoptest::process_events();
  // No smaller than the docks' and the tabs' panels let it be.
  const QSize wanted = w->size();
  EXPECT_NE(wanted, default_size);
  desktoptest::app().release();  // saves on the way out
  {
    QSettings settings;
    EXPECT_TRUE(settings.contains(QStringLiteral("geometry")));
    EXPECT_TRUE(settings.contains(QStringLiteral("windowState")));
  }
  w = start();
  EXPECT_EQ(w->size(), wanted);
  desktoptest::app().release();

  {
    QSettings settings;
    settings.setValue(QStringLiteral("windowState"), QByteArray("not a window state"));
    settings.sync();
  }
  {
    tltest::log_capture log;
    w = start();
    const std::string file = QSettings().fileName().toStdString();
    EXPECT_TRUE(log.contains("does not restore"));
    EXPECT_TRUE(log.contains(file));
    desktoptest::app().release();
  }

  const QString file = QSettings().fileName();
  tltest::write_file(file.toStdString(), "[General\ngeometry=1\n");
  tltest::log_capture log;
  w = start();
  EXPECT_TRUE(log.contains("does not read"));
  EXPECT_TRUE(QFile::exists(file + QStringLiteral(".broken")));
  EXPECT_EQ(w->size(), default_size);
}

// Two unreadable layout files in a row are both kept, the second under the
// next number: a copy kept earlier is never replaced.
TEST_F(Window, UnreadableLayoutFilesAreKeptNumbered) {
  const QString file = QSettings().fileName();
  const QString kept = file + QStringLiteral(".broken");
  auto remove_kept = [&] {
    QFile::remove(kept);
    for (int n = 1; n <= tl::KEEP_BROKEN_NAMES; ++n) QFile::remove(kept + QLatin1Char('.') + QString::number(n));
  };
  remove_kept();
  QDir().mkpath(QFileInfo(file).path());
  const std::string first = "[General\nfirst=1\n", second = "[General\nsecond=2\n";
  for (const std::string& text : {first, second}) {
    tltest::write_file(file.toStdString(), text);
    tltest::log_capture log;
    MainWindow* w = start();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(log.contains("does not read and is kept aside"));
    desktoptest::app().release();
  }
  EXPECT_EQ(tltest::read_file(kept.toStdString()), first);
  EXPECT_EQ(tltest::read_file((kept + QStringLiteral(".1")).toStdString()), second);
  EXPECT_FALSE(QFile::exists(kept + QStringLiteral(".2")));
  remove_kept();
}

// The docks switched on one by one from the Display menu, as a photographer
// does on a small screen, are tabbed together to fit; with the Log off again
// no tab bar without tabs shows over the dock column. Qt leaves one shown in
// some starts only (the order of its own set of tab bars decides), so each
// round is a window of its own.
TEST_F(Window, NoEmptyTabBarShowsAfterTheDocksAreTabbed) {
  const char* const toggles[] = {"actionScriptControls", "actionPhotos",          "actionLog",
                                 "actionCameraPresets",  "actionFilenameOptions", "actionTriggerControls"};
  const maindock_t docks[] = {MAINDOCK_ScriptControls, MAINDOCK_PhotoList,       MAINDOCK_LogViewer,
                              MAINDOCK_PresetControls, MAINDOCK_FilenameOptions, MAINDOCK_TriggerControls};
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    MainWindow* w = start();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    auto trigger = [w](const char* name) {
      QAction* a = w->findChild<QAction*>(QString::fromLatin1(name));
      ASSERT_NE(a, nullptr) << name;
      a->trigger();
      desktoptest::process_events();
    };
    for (size_t i = 0; i < sizeof(toggles) / sizeof(toggles[0]); ++i) {
      trigger(toggles[i]);
      // The dock just asked for is the one in front of its tabs.
      QDockWidget* asked = w->dock(docks[i]);
      EXPECT_TRUE(asked->isVisible() && !asked->visibleRegion().isEmpty())
          << toggles[i] << " is behind another dock's tab";
    }
    int tabbed = 0;
    for (QTabBar* bar : w->findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly))
      if (bar->isVisible() && bar->count() > 1 && w->rect().intersects(bar->geometry())) ++tabbed;
    EXPECT_GT(tabbed, 0) << "the docks did not need tabs to fit the screen";
    trigger("actionLog");
    for (QTabBar* bar : w->findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly)) {
      const QRect g = bar->geometry();
      EXPECT_FALSE(bar->isVisible() && bar->count() == 0 && w->rect().intersects(g))
          << "an empty tab bar shows at " << g.x() << "," << g.y() << " " << g.width() << "x" << g.height();
    }
    desktoptest::app().release();
    clear_settings();
  }
}

// A FIFO in place of the layout file would hold the start for ever: it is
// neither read nor written, with a Warning naming it.
TEST_F(Window, ALayoutFileThatIsNoRegularFileIsLeftAlone) {
  const QString file = QSettings().fileName();
  QFile::remove(file);
  QDir().mkpath(QFileInfo(file).path());
  ASSERT_EQ(::mkfifo(file.toUtf8().constData(), 0644), 0);
  tltest::log_capture log;
  MainWindow* w = start();
  ASSERT_NE(w, nullptr);
  desktoptest::app().release();
  EXPECT_TRUE(log.contains("the settings file " + file.toStdString() + " is not a regular file"));
  struct stat st;
  ASSERT_EQ(::lstat(file.toUtf8().constData(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  QFile::remove(file);
}

// The Scripts menu lists the resource folder's Python files by name, with a
// separator before "Load Custom Script ...".
TEST_F(Window, ScriptsMenuFromTheResourceFolder) {
  const std::string dir = tltest::make_temp_dir("resources");
  ASSERT_EQ(::mkdir((dir + "/scripts").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir + "/scripts/inner").c_str(), 0755), 0);
  for (const char* f : {"b_shoot_all.py", "a_first_light.py", "notes.txt", "UPPER.PY", "inner/deep.py"})
    tltest::write_file(dir + "/scripts/" + f, "print('x')\n");
  gui_set_resource_dir(dir.c_str());
  MainWindow* w = start();
  QMenu* scripts = w->scriptsMenu();
  EXPECT_EQ(entries(scripts), (QStringList{"a first light", "b shoot all", "-", "Load Custom Script ..."}));
  EXPECT_EQ(scripts->actions().front()->data().toString(), QString::fromStdString(dir + "/scripts/a_first_light.py"));
  EXPECT_TRUE(scripts->menuAction()->isVisible());
  desktoptest::app().release();

  gui_set_resource_dir((dir + "/missing").c_str());
  w = start();
  EXPECT_EQ(entries(w->scriptsMenu()), QStringList{"Load Custom Script ..."});
}

// Three photos failing validation in one tick give one box, which does not
// block: the ticks go on while it is open.
TEST_F(Window, ValidationFailuresShareOneModelessBox) {
  desktoptest::fake_prompter prompts;
  MainWindow* w = start();
  std::vector<std::unique_ptr<tl::gridphoto_t>> photos;
  for (const char* name : {"IMG_0001.JPG.tmp", "IMG_0002.JPG.tmp", "IMG_0003.JPG.tmp"}) {
    photos.emplace_back(new tl::gridphoto_t);
    tl::gridphoto_init(*photos.back());
    tl::string_set(photos.back()->photo.name, name);
  }
  bool fired = false;
  g_during_tick = [&] {
    if (fired) return;
    fired = true;
    for (auto& p : photos) Q_EMIT desktoptest::app().appSignals().filenameValidationFailed(p.get());
  };
  const int ticks = g_window_ticks;
  ASSERT_TRUE(desktoptest::wait_for([&] { return g_window_ticks >= ticks + 5; }));
  QMessageBox* box = w->validationBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(w->findChildren<QMessageBox*>().size(), 1);
  EXPECT_TRUE(box->isVisible());
  EXPECT_FALSE(box->isModal());
  EXPECT_EQ(box->windowTitle(), QStringLiteral("Vistrel 4 Warning"));
  for (auto& p : photos) EXPECT_TRUE(box->text().contains(to_QString(p->photo.name)));
  EXPECT_EQ(prompts.count("show"), 3u);
  g_during_tick = nullptr;
  box->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(w->validationBox(), nullptr);
  for (auto& p : photos) tl::gridphoto_term(*p);
}

// What the logic must tell about the photo numbers reaches one box through
// the desktop host, which does not block the ticks; a warning already shown
// is not repeated in it.
TEST_F(Window, NumberingWarningsShareOneModelessBox) {
  desktoptest::fake_prompter prompts;
  MainWindow* w = start();
  const char* repeat =
      "photo numbers may repeat after a restart: the photo sequence number cannot be stored in "
      "/data/vistrel4_sequence.json (Read-only file system)";
  const char* top = "photo sequence number is at its highest, 2147483647: the photos that follow all carry it";
  for (const char* text : {repeat, repeat, top}) guiapplication_host.numbering_warning(desktoptest::app(), text);
  QMessageBox* box = w->numberingBox();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_FALSE(box->isModal());
  EXPECT_EQ(box->icon(), QMessageBox::Warning);
  EXPECT_EQ(box->text(), QStringLiteral("Photo numbers may repeat after a restart: the photo sequence number cannot be "
                                        "stored in /data/vistrel4_sequence.json (Read-only file system)\n\n"
                                        "Photo sequence number is at its highest, 2147483647: the photos that follow "
                                        "all carry it"));
  EXPECT_EQ(prompts.count("show"), 3u);
  const int ticks = g_window_ticks;
  EXPECT_TRUE(desktoptest::wait_for([&] { return g_window_ticks >= ticks + 3; })) << "the ticks go on";
  box->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(w->numberingBox(), nullptr);
}

// The debug camera adds a simulated camera from the chosen folder and never
// takes away one that runs; cancelling changes nothing.
TEST_F(Window, DebugCameraNeverLowersTheCount) {
  desktoptest::fake_prompter prompts;
  MainWindow* w = start();
  auto count = [] {
    tltest::config_scope c;
    tl::config_register(c, tl::string_make("tlcamera.num_test_devices"), tl::string_make(""));
    return gridtest::s(tl::config_value(c));
  };
  struct row_t {
    const char* before;
    const char* folder;
    const char* after;
  };
  const row_t table[] = {{"0", "/tmp/shots", "1"}, {"5", "/tmp/shots", "5"}, {"2", "", "2"}};
  for (const row_t& row : table) {
    SCOPED_TRACE(row.before);
    gridtest::set_setting("tlcamera.num_test_devices", row.before);
    prompts.folder_answer = QString::fromLatin1(row.folder);
    w->enableDebugCamera();
    EXPECT_EQ(count(), row.after);
    EXPECT_EQ(prompts.last("folder")->title, "Select the folder to get simulated photos");
  }
  gridtest::set_setting("tlcamera.num_test_devices", "0");
  gridtest::set_setting("tlcamera.test_photo_path", "");
}

// Each New Display Window is a window of its own; quitting closes them all
// and each is deleted once closed.
TEST_F(Window, NewDisplayWindowsCloseWithTheProgram) {
  MainWindow* w = start();
  ASSERT_NE(w, nullptr);
  QAction* action = w->findChild<QAction*>("actionNewDisplay");
  ASSERT_NE(action, nullptr);
  action->trigger();
  action->trigger();
  QList<QPointer<DisplayDialog>> open;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (DisplayDialog* d = qobject_cast<DisplayDialog*>(top)) open << d;
  ASSERT_EQ(open.size(), 2);
  for (const QPointer<DisplayDialog>& d : open) {
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->parentWidget(), nullptr);
  }
  Q_EMIT w->closeDialogs();
  EXPECT_TRUE(tltest::eventually([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return open[0].isNull() && open[1].isNull();
  }));
}

namespace {

options_t& options_of() {
  appcontext_scope ctx;
  return *appcontext_options(ctx);
}

}  // namespace

// Each command that opens something says so when nothing could open it,
// naming the folder, file or address and what could not open it: Browse,
// Locate Log File, Open in editor (a custom editor that is no program), and
// Documentation and Submit Feedback on a desktop with nothing for links.
TEST_F(Window, OpenersThatFailSaySo) {
  desktoptest::fake_prompter prompts;
  MainWindow* w = start();
  launcher_set_opener("/nonexistent/opener");
  struct row_t {
    const char* name;
    std::function<void()> run;
    std::vector<std::string> named;  // in the message
  };
  const std::string photos = tl::dirname_cstr(options_of().photoPath);
  const std::vector<row_t> table = {
      {"Photos > Browse", [&] { w->findChild<QAction*>("actionBrowse")->trigger(); }, {photos, "/nonexistent/opener"}},
      {"Help > Locate Log File",
       [&] { w->findChild<QAction*>("actionLocateLog")->trigger(); },
       {tl::dirname_cstr(tl::get_datadir()), "/nonexistent/opener"}},
      {"Help > Documentation",
       [&] { w->findChild<QAction*>("actionDocumentation")->trigger(); },
       {"https://tarvello.example/vistrel4/docs"}},
      {"Help > Submit Feedback",
       [&] { w->findChild<QAction*>("actionSubmitFeedback")->trigger(); },
       {"mailto:feedback@tarvello.example"}},
  };
  for (const row_t& row : table) {
    SCOPED_TRACE(row.name);
    prompts.asked.clear();
    row.run();
    ASSERT_EQ(prompts.count("message"), 1u);
    EXPECT_EQ(prompts.last("message")->title, "Could not open");
    for (const std::string& name : row.named)
      EXPECT_NE(prompts.last("message")->text.find(name), std::string::npos) << prompts.last("message")->text;
  }
  // Open in editor with a custom editor that is no program.
  tl::gridphoto_t photo;
  tl::gridphoto_init(photo);
  photo.photo.location = tl::PHOTOLOCATION_LocalDisk;
  photo.is_saved = true;
  tl::filename_set(photo.photo.file, "/srv/shoot/IMG_0001.jpg");
  options_of().useCustomEditor = true;
  tl::string_set(options_of().customEditor, "no-such-editor-anywhere");
  Actions& actions = desktoptest::app().getActions();
  actions.selectPhoto(&photo);
  prompts.asked.clear();
  actions.photoEdit();
  ASSERT_EQ(prompts.count("message"), 1u);
  for (const char* name : {"/srv/shoot/IMG_0001.jpg", "no-such-editor-anywhere"})
    EXPECT_NE(prompts.last("message")->text.find(name), std::string::npos) << prompts.last("message")->text;
  actions.selectPhoto(nullptr);
  tl::gridphoto_term(photo);
  options_of().useCustomEditor = false;
  tl::string_clear(options_of().customEditor);

  // A desktop that opens links (here a browser widget taking them) says nothing.
  QTextBrowser links;
  QDesktopServices::setUrlHandler(QStringLiteral("https"), &links, "setSource");
  prompts.asked.clear();
  w->findChild<QAction*>("actionDocumentation")->trigger();
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  EXPECT_EQ(prompts.count("message"), 0u);
  EXPECT_EQ(links.source(), QUrl(QStringLiteral("https://tarvello.example/vistrel4/docs")));
  launcher_set_opener(nullptr);
}

// A property key acts only where the person sees it: W brings Camera
// Controls forward from behind another dock's tab, or opens it when closed,
// before its White Balance box takes the focus; a box whose dock went
// behind a tab after it had the focus takes no key (an arrow would set every
// selected camera unseen) and brings its dock forward instead.
TEST_F(Window, APropertyKeyActsOnlyWhereItIsSeen) {
  MainWindow* w = start();
  w->show();
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  QDockWidget* controls = w->dock(MAINDOCK_CameraControls);
  QDockWidget* names = w->dock(MAINDOCK_FilenameOptions);
  QAction* toggle = w->findChild<QAction*>(QStringLiteral("actionFilenameOptions"));
  ASSERT_TRUE(controls && names && toggle);
  toggle->trigger();
  w->tabifyDockWidget(controls, names);
  desktoptest::process_events();
  auto seen = [](const QWidget* x) { return x->isVisible() && !x->visibleRegion().isEmpty(); };
  auto behind = [&] {
    names->raise();
    desktoptest::process_events();
    return !seen(controls) && seen(names);
  };
  QComboBox* box = controls->findChild<QComboBox*>(QStringLiteral("comboWhiteBalance"));
  ASSERT_NE(box, nullptr);
  // The values a camera would give it.
  box->setEnabled(true);
  box->addItems({QStringLiteral("Auto"), QStringLiteral("Daylight"), QStringLiteral("Cloudy")});
  box->setCurrentIndex(0);
  QSignalSpy sent(box, QOverload<int>::of(&QComboBox::activated));

  ASSERT_TRUE(behind());
  QTest::keyClick(w, Qt::Key_W);
  EXPECT_TRUE(desktoptest::wait_for([&] { return seen(controls) && seen(box); })) << "W left the box unseen";
  EXPECT_EQ(QApplication::focusWidget(), box);

  // The focus stays in the box when another dock's tab comes to the front.
  ASSERT_TRUE(behind());
  ASSERT_EQ(QApplication::focusWidget(), box);
  for (int key : {int(Qt::Key_Down), int(Qt::Key_End), int(Qt::Key_D)}) {
    ASSERT_TRUE(behind());
    QTest::keyClick(box, Qt::Key(key));
    EXPECT_EQ(sent.count(), 0) << "a key changed the cameras from a box behind a tab: " << key;
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_TRUE(desktoptest::wait_for([&] { return seen(controls); })) << "its dock stayed behind";
  }
  // Seen, the next key acts.
  QTest::keyClick(box, Qt::Key_Down);
  EXPECT_EQ(sent.count(), 1);
  EXPECT_EQ(box->currentText().toStdString(), "Daylight");

  // Closed: W opens it.
  controls->close();
  desktoptest::process_events();
  ASSERT_FALSE(controls->isVisible());
  // Away from the text fields, which take letters as text.
  w->centralWidget()->setFocus();
  QTest::keyClick(w, Qt::Key_W);
  EXPECT_TRUE(desktoptest::wait_for([&] { return seen(controls) && seen(box); })) << "W left the dock closed";
  // Shown again, the panel refreshes from the cameras: with none here the
  // box is greyed and takes no focus (the desktop test has cameras).
  EXPECT_TRUE(w->findChild<QAction*>(QStringLiteral("actionCameraControls"))->isChecked());
}
