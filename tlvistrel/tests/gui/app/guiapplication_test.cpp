// The application object: update flags to signals, the timer in network
// priority mode, the tray rules, the wheel filter, the error dialog on a
// failed exit, a tick's photos shown in one insertion. The logic's update is
// replaced by the test's, so no tick of the real logic runs here.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTimer>
#include <QWheelEvent>
#include <functional>
#include <string>
#include <vector>

#include "appcontext.h"
#include "appenums.h"
#include "arguments.h"
#include "desktoptest.h"
#include "grid_net_support.h"
#include "gui/app/guiapplication.h"
#include "gui/app/mainwindow.h"
#include "gui/dock/cameracontrols.h"
#include "gui/model/cameragridmodel.h"
#include "gui/model/cameragroupsmodel.h"
#include "gui/model/nodegridmodel.h"
#include "gui/model/photogridmodel.h"
#include "gui/tab/cameradbwidget.h"
#include "modeltest.h"
#include "options.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridupdate.h"
#include "tltest.h"

namespace {

uint16_t g_flags = 0;
int g_ticks = 0;
std::vector<std::pair<int64_t, tl::timeunit_t>> g_budgets;
std::function<void()> g_during_update;  // what the grid does inside the tick

uint16_t fake_update(int64_t budget, tl::timeunit_t unit) {
  ++g_ticks;
  g_budgets.emplace_back(budget, unit);
  if (g_during_update) g_during_update();
  return g_flags;
}

bool g_tray = false;
bool tray_probe() { return g_tray; }

char g_arg0[] = "vistrel4";
char g_arg_m[] = "-m";
char* g_plain[] = {g_arg0, nullptr};
char* g_minimised[] = {g_arg0, g_arg_m, nullptr};

// A started application whose ticks are the test's; released at the end.
class Started : public ::testing::Test {
 protected:
  void SetUp() override {
    g_flags = 0;
    g_ticks = 0;
    g_budgets.clear();
    GUIApplication::setUpdateFunction(fake_update);
    GUIApplication::setTrayProbe(tray_probe);
  }
  void TearDown() override {
    desktoptest::app().release();
    GUIApplication::setUpdateFunction(nullptr);
    GUIApplication::setTrayProbe(nullptr);
    g_during_update = nullptr;
    arguments_parse(1, g_plain);
    appcontext_scope ctx;
    appcontext_options(ctx)->startMinimised = false;
    appcontext_options(ctx)->networkPriorityMode = false;
  }
  GUIApplication& app() { return desktoptest::app(); }
};

}  // namespace

// Each flag word gives its signals in the fixed order, then the three tick
// signals; ExitRequested alone of them all, with nothing else emitted.
TEST_F(Started, FlagWordsToSignals) {
  GUIApplication& a = app();
  std::vector<std::string> got;
  const std::vector<std::pair<const char*, void (AppSignals::*)()>> signals = {
      {"options", &AppSignals::optionsChanged},
      {"numbering", &AppSignals::numberingChanged},
      {"network", &AppSignals::networkChanged},
      {"cameras", &AppSignals::camerasChanged},
      {"nodes", &AppSignals::nodesChanged},
      {"bandwidth", &AppSignals::bandwidthChanged},
      {"transfers", &AppSignals::transfersChanged},
      {"tickBegin", &AppSignals::tickBegin},
      {"tick", &AppSignals::tick},
      {"tickEnd", &AppSignals::tickEnd}};
  std::vector<QMetaObject::Connection> connections;
  for (const auto& s : signals) {
    const std::string name = s.first;
    connections.push_back(QObject::connect(&a.appSignals(), s.second, [&got, name] { got.push_back(name); }));
  }
  struct row_t {
    const char* name;
    uint16_t flags;
    std::vector<std::string> signals;
  };
  const std::vector<row_t> table = {
      {"none", 0, {"tickBegin", "tick", "tickEnd"}},
      {"first update", UPDATEFLAG_FirstUpdate, {"tickBegin", "tick", "tickEnd"}},
      {"every change",
       UPDATEFLAG_TransfersChanged | UPDATEFLAG_BandwidthChanged | UPDATEFLAG_NodesChanged | UPDATEFLAG_CamerasChanged |
           UPDATEFLAG_NetworkChanged | UPDATEFLAG_NumberingChanged | UPDATEFLAG_OptionsChanged,
       {"options", "numbering", "network", "cameras", "nodes", "bandwidth", "transfers", "tickBegin", "tick",
        "tickEnd"}},
      {"bandwidth before transfers, after nodes",
       UPDATEFLAG_TransfersChanged | UPDATEFLAG_BandwidthChanged | UPDATEFLAG_NodesChanged,
       {"nodes", "bandwidth", "transfers", "tickBegin", "tick", "tickEnd"}},
      {"bits without a signal", 4 | 8 | 16, {"tickBegin", "tick", "tickEnd"}},
      {"exit with others", UPDATEFLAG_ExitRequested | UPDATEFLAG_OptionsChanged | UPDATEFLAG_CamerasChanged, {}},
  };
  for (const row_t& row : table) {
    SCOPED_TRACE(row.name);
    got.clear();
    g_flags = row.flags;
    a.handleUpdate();
    EXPECT_EQ(got, row.signals);
  }
  // A lost camera beeps and says so in the log (its popup comes later).
  tltest::log_capture log;
  g_flags = UPDATEFLAG_CameraLost;
  a.handleUpdate();
  EXPECT_TRUE(log.contains("a camera was lost"));
  for (const auto& c : connections) QObject::disconnect(c);
}

// Network priority mode: the next tick has the 16 ms budget and restarts the
// timer at 0 ms once; switching it off goes back to 30 ms once.
TEST_F(Started, PriorityModeRestartsTheTimerOnceEachWay) {
  GUIApplication& a = app();
  a.start();
  appcontext_scope ctx;
  options_t& options = *appcontext_options(ctx);
  const uint64_t starts = a.timerStarts();
  EXPECT_EQ(a.updateTimer().interval(), 30);
  a.handleUpdate();
  a.handleUpdate();
  EXPECT_EQ(a.timerStarts(), starts);
  options.networkPriorityMode = true;
  a.handleUpdate();
  EXPECT_EQ(a.updateTimer().interval(), 0);
  a.handleUpdate();
  EXPECT_EQ(a.timerStarts(), starts + 1);
  options.networkPriorityMode = false;
  a.handleUpdate();
  a.handleUpdate();
  EXPECT_EQ(a.updateTimer().interval(), 30);
  EXPECT_EQ(a.timerStarts(), starts + 2);
  ASSERT_GE(g_budgets.size(), 6u);
  const size_t n = g_budgets.size();
  EXPECT_EQ(g_budgets[n - 6], std::make_pair(int64_t(0), tl::TIMEUNIT_Zero));
  EXPECT_EQ(g_budgets[n - 4], std::make_pair(int64_t(16), tl::TIMEUNIT_Milliseconds));
  EXPECT_EQ(g_budgets[n - 3], std::make_pair(int64_t(16), tl::TIMEUNIT_Milliseconds));
  EXPECT_EQ(g_budgets[n - 1], std::make_pair(int64_t(0), tl::TIMEUNIT_Zero));
}

// Where the program lives: with a tray, -m or the option start it hidden and
// a close only hides the window; without one the window shows (with a
// Warning), a close quits, and "Minimise to System Tray" is disabled.
TEST_F(Started, TrayTable) {
  struct row_t {
    const char* name;
    bool tray;
    bool dash_m;
    bool option;
    bool shown;
    bool warning;
    bool close_quits;
  };
  const row_t table[] = {
      {"tray, plain", true, false, false, true, false, true},
      {"tray, -m", true, true, false, false, false, false},
      {"tray, option", true, false, true, false, false, false},
      {"no tray, plain", false, false, false, true, false, true},
      {"no tray, -m", false, true, false, true, true, true},
      {"no tray, option", false, false, true, true, true, true},
  };
  for (const row_t& row : table) {
    SCOPED_TRACE(row.name);
    g_tray = row.tray;
    arguments_parse(row.dash_m ? 2 : 1, row.dash_m ? g_minimised : g_plain);
    {
      appcontext_scope ctx;
      appcontext_options(ctx)->startMinimised = row.option;
    }
    tltest::log_capture log;
    GUIApplication& a = app();
    a.start();
    MainWindow* window = a.getWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->isVisible(), row.shown);
    EXPECT_EQ(log.contains("no system tray"), row.warning);
    EXPECT_EQ(a.getTrayIcon() != nullptr, row.tray);
    EXPECT_EQ(a.quitOnLastWindowClosed(), !row.tray);
    QAction* minimise = window->findChild<QAction*>(QStringLiteral("actionMinimiseToSystemTray"));
    ASSERT_NE(minimise, nullptr);
    EXPECT_EQ(minimise->isEnabled(), row.tray);
    if (!row.tray) {
      EXPECT_EQ(minimise->toolTip(), QStringLiteral("This desktop has no system tray"));
    }
    if (row.tray) {
      QMenu* menu = a.getTrayIcon()->contextMenu();
      ASSERT_NE(menu, nullptr);
      QStringList texts;
      for (QAction* act : menu->actions()) texts << (act->isSeparator() ? QStringLiteral("-") : act->text());
      EXPECT_EQ(texts, (QStringList{"Show Window", "Browse Photos", "Locate Log File", "-", "Exit"}));
    }
    if (row.tray) {
      // Minimising keeps the program in the tray; Show Window brings it back.
      window->show();
      minimise->trigger();
      EXPECT_FALSE(window->isVisible());
      a.showWindow();
      EXPECT_TRUE(window->isVisible());
    }
    if (!row.close_quits) {
      window->show();
      EXPECT_FALSE(window->close());
      EXPECT_FALSE(window->isVisible());
      a.showWindow();
      EXPECT_TRUE(window->isVisible());
      a.release();
      continue;
    }
    window->show();
    QTimer::singleShot(0, window, [window] { window->close(); });
    QTimer bound;  // were it not to quit
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    bound.start(60000);
    EXPECT_EQ(a.exec(), 0);
    EXPECT_EQ(a.getWindow(), nullptr);  // released on the way out
  }
}

// The wheel over a combo box never changes its value once the filter is in.
TEST_F(Started, WheelOverAComboBoxChangesNothing) {
  QComboBox combo;
  combo.addItems({"1/125", "1/250", "1/500"});
  combo.setCurrentIndex(1);
  auto wheel = [&combo] {
    QWheelEvent e(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&combo, &e);
  };
  wheel();
  const int unfiltered = combo.currentIndex();
  EXPECT_NE(unfiltered, 1);  // without the filter the wheel does change it
  combo.setCurrentIndex(1);
  app().start();
  wheel();
  EXPECT_EQ(combo.currentIndex(), 1);
}

// The clipboard autofill reads the text the clipboard's change signal left,
// not the clipboard itself on every tick.
TEST_F(Started, TheClipboardReaderKeepsTheChangedText) {
  clipboardreader_t reader = logic_clipboard_reader();
  ASSERT_NE(reader, nullptr);
  QApplication::clipboard()->setText(QStringLiteral("Session 12"));
  desktoptest::process_events();
  tltest::text got;
  EXPECT_TRUE(reader(got));
  EXPECT_EQ(tltest::str(got), "Session 12");
  QApplication::clipboard()->setText(QStringLiteral("Session 13"));
  desktoptest::process_events();
  EXPECT_TRUE(reader(got));
  EXPECT_EQ(tltest::str(got), "Session 13");
}

// A failed exit shows the error dialog (through the prompter); a clean one
// shows nothing. Releasing twice is harmless.
TEST_F(Started, ErrorDialogOnANonZeroExit) {
  desktoptest::fake_prompter prompts;
  GUIApplication& a = app();
  EXPECT_EQ(a.finish(0), 0);
  EXPECT_EQ(prompts.count("exec"), 0u);
  EXPECT_EQ(a.finish(3), 3);
  ASSERT_EQ(prompts.count("exec"), 1u);
  EXPECT_EQ(prompts.last("exec")->value, "ErrorDialog");
  a.start();
  a.release();
  a.release();
  EXPECT_EQ(a.getWindow(), nullptr);
}

// The four shared models live from start to release and follow the grid the
// views act on, hearing of it through its one bridge (the grid gains no
// client of theirs); no view shows barcodes, so that model is never made.
TEST_F(Started, TheSharedModelsLiveFromStartToRelease) {
  gridtest::gridnet_t net;
  gridtest::testgrid_t& g = net.add("127.0.0.1", 0);
  tl::grid_find_camera(g.grid, gridtest::text("cam-1"), true);
  desktoptest::grid_in_use in_use(g.grid);
  struct released_first {
    ~released_first() { desktoptest::app().release(); }
  } released;
  GUIApplication& a = app();
  EXPECT_EQ(a.getCameraGridModel(), nullptr);
  const size_t clients = tl::array_size(g.grid.clients);
  a.start();
  ASSERT_NE(a.getCameraGridModel(), nullptr);
  ASSERT_NE(a.getNodeGridModel(), nullptr);
  ASSERT_NE(a.getPhotoGridModel(), nullptr);
  ASSERT_NE(a.getCameraGroupsModel(), nullptr);
  EXPECT_EQ(a.getBarcodeGridModel(), nullptr);
  EXPECT_EQ(tl::array_size(g.grid.clients), clients);
  EXPECT_EQ(a.getCameraGridModel()->rowCount(), 1);
  EXPECT_EQ(a.getNodeGridModel()->rowCount(), 1);
  tl::grid_find_camera(g.grid, gridtest::text("cam-2"), true);
  EXPECT_EQ(a.getCameraGridModel()->rowCount(), 2);
  a.release();
  EXPECT_EQ(a.getCameraGridModel(), nullptr);
  EXPECT_EQ(a.getNodeGridModel(), nullptr);
  EXPECT_EQ(a.getPhotoGridModel(), nullptr);
  EXPECT_EQ(a.getCameraGroupsModel(), nullptr);
  EXPECT_EQ(tl::array_size(g.grid.clients), clients);
}

namespace {

// A logic over a rig of simulated cameras: each tick takes in what the
// camera thread sent. The first tick, as long as no main window exists,
// waits until the rig's cameras are in, so that what the window shows can
// only have come from a tick before it was built.
struct rig_logic_t {
  gridtest::gridnet_t* net = nullptr;
  gridtest::testgrid_t* rig = nullptr;
  int ticks = 0;
  int ticks_without_window = 0;
  int rows_before_window = -1;  // the camera model's, at the first tick
  uint32_t connected = 0;
} g_rig;

bool main_window_exists() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<MainWindow*>(w)) return true;
  return false;
}

uint16_t rig_update(int64_t, tl::timeunit_t) {
  const bool first = g_rig.ticks++ == 0;
  const bool no_window = !main_window_exists();
  g_rig.ticks_without_window += no_window;
  tl::grid_t& grid = g_rig.rig->grid;
  if (first && no_window) {
    g_rig.net->pump_until([&] {
      tl::grid_update(grid);
      return tl::grid_get_status(grid).cameras_connected == 3;
    });
    g_rig.rows_before_window = desktoptest::app().getCameraGridModel()->rowCount();
  } else {
    g_rig.net->pump_once();
    tl::grid_update(grid);
  }
  const uint32_t connected = tl::grid_get_status(grid).cameras_connected;
  uint16_t flags = connected != g_rig.connected ? UPDATEFLAG_CamerasChanged : 0;
  g_rig.connected = connected;
  if (first) flags |= UPDATEFLAG_FirstUpdate | UPDATEFLAG_OptionsChanged;
  return flags;
}

}  // namespace

// The first tick comes before the main window is built, so the cameras the
// logic took in by then reach the models at once and the window built after
// shows them: the Cameras tab's rows, the camera controls' list and anchor,
// the multi-shot action.
TEST_F(Started, CamerasTakenInBeforeTheWindowShowInTheWindowBuiltAfter) {
  gridtest::gridnet_t net;
  gridtest::testgrid_t& rig = modeltest::simulated_rig(net, "127.0.0.1", 3, tltest::make_temp_dir("early"));
  desktoptest::grid_in_use in_use(rig.grid);
  g_rig = rig_logic_t{};
  g_rig.net = &net;
  g_rig.rig = &rig;
  GUIApplication::setUpdateFunction(rig_update);
  struct released_first {
    ~released_first() { desktoptest::app().release(); }
  } released;
  GUIApplication& a = app();
  a.start();
  EXPECT_GE(g_rig.ticks_without_window, 1) << "no tick before the window was built";
  EXPECT_EQ(g_rig.rows_before_window, 3);
  MainWindow* window = a.getWindow();
  ASSERT_NE(window, nullptr);
  CameraDBWidget* cameras = window->findChild<CameraDBWidget*>();
  ASSERT_NE(cameras, nullptr);
  EXPECT_EQ(cameras->table()->model()->rowCount(), 3);
  CameraControls* controls = window->findChild<CameraControls*>();
  ASSERT_NE(controls, nullptr);
  QComboBox* list = controls->findChild<QComboBox*>(QStringLiteral("comboCameraList"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count(), 3);
  EXPECT_NE(a.getActions().camera(), nullptr);
  QAction* shoot_all = window->findChild<QAction*>(QStringLiteral("actionMultiShot"));
  ASSERT_NE(shoot_all, nullptr);
  EXPECT_TRUE(shoot_all->isEnabled());
}

// An exit asked for at a tick while the window is being built ends the event
// loop as soon as it runs, and the logic is not updated again meanwhile.
TEST_F(Started, AnExitAskedForWhileTheWindowIsBuiltEndsTheLoop) {
  g_flags = UPDATEFLAG_FirstUpdate | UPDATEFLAG_ExitRequested;
  GUIApplication& a = app();
  a.start();
  EXPECT_EQ(g_ticks, 1);
  QTimer bound;  // were it not to quit
  bound.setSingleShot(true);
  QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  bound.start(60000);
  EXPECT_EQ(a.exec(), 0);
  EXPECT_EQ(g_ticks, 1);
}

namespace {

tl::gridphoto_t* g_news = nullptr;  // what the first tick brings

uint16_t photo_news_update(int64_t, tl::timeunit_t) {
  if (g_news) {
    desktoptest::app().photoEvent(GUIApplication::PHOTOEVENT_Taken, g_news);
    desktoptest::app().photoEvent(GUIApplication::PHOTOEVENT_Saved, g_news);
    desktoptest::app().numberingNotice(QStringLiteral("photo numbers may repeat after a restart"));
    g_news = nullptr;
  }
  return 0;
}

}  // namespace

// Photo news and numbering warnings a tick brings while the window is built
// wait for it: the display, the script panel and the window that take them
// are built by then, and each signal comes once, in its order.
TEST_F(Started, PhotoNewsOfTheBuildReachTheWindowBuiltWithIt) {
  gridtest::gridnet_t net;
  gridtest::testgrid_t& g = net.add("127.0.0.1", 0);
  desktoptest::grid_in_use in_use(g.grid);
  struct released_first {
    ~released_first() { desktoptest::app().release(); }
  } released;
  g_news = tl::grid_find_photo(g.grid, gridtest::text("news-1"), true);
  ASSERT_NE(g_news, nullptr);
  GUIApplication::setUpdateFunction(photo_news_update);
  GUIApplication& a = app();
  std::vector<std::pair<std::string, bool>> got;  // signal, a window there
  const QMetaObject::Connection taken = QObject::connect(&a.appSignals(), &AppSignals::photoTaken,
                                                         [&got] { got.emplace_back("taken", main_window_exists()); });
  const QMetaObject::Connection saved = QObject::connect(&a.appSignals(), &AppSignals::photoSaved,
                                                         [&got] { got.emplace_back("saved", main_window_exists()); });
  const QMetaObject::Connection numbers = QObject::connect(
      &a.appSignals(), &AppSignals::numberingWarning, [&got] { got.emplace_back("numbers", main_window_exists()); });
  a.start();
  QObject::disconnect(taken);
  QObject::disconnect(saved);
  QObject::disconnect(numbers);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{{"taken", true}, {"saved", true}, {"numbers", true}}));
}

// The photos a tick brings reach the photo table as one insertion at its
// end (a view pays for each insertion in proportion to what an
// accessibility client has read of it); a photo added outside a tick shows
// at once.
TEST_F(Started, ATicksPhotosArriveAsOneInsertion) {
  gridtest::gridnet_t net;
  gridtest::testgrid_t& g = net.add("127.0.0.1", 0);
  desktoptest::grid_in_use in_use(g.grid);
  struct released_first {
    ~released_first() { desktoptest::app().release(); }
  } released;
  GUIApplication& a = app();
  a.start();
  PhotoGridModel* photos = a.getPhotoGridModel();
  ASSERT_NE(photos, nullptr);
  QSignalSpy inserted(photos, &QAbstractItemModel::rowsInserted);
  int shown_inside = -1;
  g_during_update = [&] {
    for (const char* name : {"p1", "p2", "p3"}) tl::grid_find_photo(g.grid, gridtest::text(name), true);
    shown_inside = photos->rowCount();
  };
  a.handleUpdate();
  EXPECT_EQ(shown_inside, 0);
  ASSERT_EQ(inserted.count(), 1);
  EXPECT_EQ(inserted[0][1].toInt(), 0);
  EXPECT_EQ(inserted[0][2].toInt(), 2);
  EXPECT_EQ(photos->rowCount(), 3);
  g_during_update = nullptr;
  a.handleUpdate();
  EXPECT_EQ(inserted.count(), 1) << "a tick without photos inserts nothing";
  tl::grid_find_photo(g.grid, gridtest::text("p4"), true);
  EXPECT_EQ(inserted.count(), 2);
  EXPECT_EQ(photos->rowCount(), 4);
}

// After the loop (the window gone), while the downloads left are finished: a
// small window of its own says how many, follows the count and goes at 0.
TEST_F(Started, TheFinishingNoticeFollowsTheDownloadsLeft) {
  GUIApplication& a = app();
  a.start();
  a.release();
  guiapplication_host.finishing_downloads(a, 0);
  EXPECT_EQ(a.finishingNotice(), nullptr);
  guiapplication_host.finishing_downloads(a, 3);
  QLabel* label = qobject_cast<QLabel*>(a.finishingNotice());
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->isWindow());
  EXPECT_TRUE(label->isVisible());
  EXPECT_EQ(label->text(), QStringLiteral("Finishing 3 downloads…"));
  guiapplication_host.finishing_downloads(a, 1);
  EXPECT_EQ(a.finishingNotice(), label);
  EXPECT_EQ(label->text(), QStringLiteral("Finishing 1 download…"));
  desktoptest::save_grab("finishing_downloads", *label);
  guiapplication_host.finishing_downloads(a, 0);
  EXPECT_EQ(a.finishingNotice(), nullptr);
}

// A start refused for its data folder says why in a message box, with the
// application object there is: a sentence, its folder broken only between
// folders, never at a space inside a folder's name.
TEST(GuiHost, ARefusedStartSaysWhyInAMessageBox) {
  desktoptest::fake_prompter prompts;
  guiapplication_host.start_refused("another Vistrel 4 (process 7) uses the data folder: /data");
  ASSERT_EQ(prompts.count("message"), 1u);
  EXPECT_EQ(prompts.last("message")->text, "Another Vistrel 4 (process 7) uses the data folder: /data");
  EXPECT_EQ(prompts.last("message")->icon, int(QMessageBox::Critical));
  const std::string folder = tltest::temp_home() + "/a b/Vistrel 4";
  guiapplication_host.start_refused(("another Vistrel 4 uses the data folder: " + folder).c_str());
  ASSERT_EQ(prompts.count("message"), 2u);
  const std::string shown = prompts.last("message")->text;
  const std::string lead = "Another Vistrel 4 uses the data folder: ";
  ASSERT_EQ(shown.compare(0, lead.size(), lead), 0) << shown;
  // Breaks may come before each "/" only; the spaces inside names hold.
  EXPECT_NE(shown.find("\u200b/a\u00a0b\u200b/Vistrel\u00a04"), std::string::npos) << shown;
  std::string path = shown.substr(lead.size());
  for (const std::string mark : {"\u200b", "\u00a0"})
    for (size_t at = path.find(mark); at != std::string::npos; at = path.find(mark, at))
      path.replace(at, mark.size(), mark == "\u00a0" ? " " : "");
  EXPECT_EQ(path, folder);
}
