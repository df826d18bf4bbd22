// Pictures of the seven docks for a person to look at (make screenshots):
// three simulated cameras connected and a shot of each, a preset, a script declaring every
// editor, and a log with lines in it; each dock floated at its own size and
// grabbed offscreen with its title bar. Then the Active Camera list of a rig
// of 32 identical bodies, dropped down, each told apart by its serial.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDockWidget>
#include <QPainter>
#include <QSet>
#include <QTest>
#include <cstdlib>
#include <string>

#include "appcontext.h"
#include "desktoptest.h"
#include "gui/app/guiapplication.h"
#include "gui/app/mainwindow.h"
#include "gui/dock/cameracontrols.h"
#include "gui/dock/logwidget.h"
#include "gui/dock/scriptcontrols.h"
#include "modeltest.h"
#include "presets.h"
#include "tl/core/log.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridupdate.h"
#include "tltest.h"

namespace {

// The settings are JSON inside the script's opening docstring, with the Python code after it. The
// ten entries differ in type or in "ui": steps and level are both integers, but level asks for a
// slider. The raw string ends at the first closing parenthesis followed by a double quote, so the
// script must not contain that pair.
const char* const k_script =
    R"("""{"name": "Exposure bracket", "description": "Shoots a bracket around the metered exposure.",
  "autorun": true, "ui": [
  {"name": "steps", "label": "Steps", "type": "integer", "min": 1, "max": 9, "value": 3, "suffix": " shots"},
  {"name": "spacing", "label": "Spacing", "type": "decimal", "value": 0.7, "decimals": 1, "suffix": " EV"},
  {"name": "tag", "label": "Tag", "type": "string", "value": "bracket"},
  {"name": "order", "label": "Order", "type": "string", "ui": "list", "items": ["0, -, +", "-, 0, +"]},
  {"name": "mirror", "label": "Mirror lockup", "type": "boolean", "value": true, "enable": true},
  {"name": "level", "label": "Level", "type": "integer", "ui": "slider", "value": 40},
  {"name": "turn", "label": "Turn", "type": "integer", "ui": "dial", "value": 25},
  {"name": "delay", "label": "Delay", "type": "time", "value": "00:00:05", "description": "Wait before the first shot."},
  {"name": "until", "label": "Until", "type": "datetime"},
  {"name": "go", "label": "Action", "type": "action", "value": "Shoot now"}]}"""
print('bracket')
)";

}  // namespace

// The rig is built and put in use before the application starts, and by the order of the locals it
// also outlives the application.
TEST(DesktopScreenshotsDocks, EveryDock) {
  modeltest::icons icons;
  gridtest::gridnet_t net;
  gridtest::testgrid_t& a = modeltest::simulated_rig(net, "127.0.0.1", 3, tltest::make_temp_dir("dockshots"));
  desktoptest::grid_in_use in_use(a.grid);
  modeltest::started_app started;
  GUIApplication& app = started.app();
  // The status is read after a grid_update in each round, so the count is current. The test stops
  // here if fewer than three connect, as the shots below need all of them.
  ASSERT_TRUE(net.pump_until([&] {
    tl::grid_update(a.grid);
    return tl::grid_get_status(a.grid).cameras_connected == 3;
  }));
  Q_EMIT app.appSignals().camerasChanged();
  {
    // The block limits the context scope to the preset edit, so it has ended before the
    // application is used again. The fields are set first and presets_updated is called once,
    // after the last of them.
    appcontext_scope ctx;
    camerapreset_t* p = presets_find(*appcontext_presets(ctx), gridtest::text("Studio flash"));
    tl::string_set(p->aperture, "f/8");
    tl::string_set(p->shutter_speed, "1/125");
    tl::string_set(p->iso, "100");
    tl::string_set(p->white_balance, "Flash");
    presets_updated(*appcontext_presets(ctx), p);
  }
  const std::string script = tltest::make_temp_dir("dockshots-script") + "/exposure_bracket.py";
  tltest::write_file(script, k_script);
  MainWindow* w = app.getWindow();
  w->findChild<ScriptControls*>()->loadScript(QString::fromStdString(script));
  // Every third line, i = 0, 3, 6 up to 39, comes from the App module and the rest from Camera: 14
  // and 26 lines, so the picture shows both.
  for (int i = 0; i < 40; ++i)
    tl::log_writef(tl::LOGLEVEL_Info, i % 3 ? tl::LOGMODULE_Camera : tl::LOGMODULE_App, "line %d of the session log",
                   i);
  tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_Camera, "camera test01 is running low on battery");
  // The log widget is fed by direct calls, so the 41 lines above need no turn of the event loop to
  // reach it.
  for (int i = 0; i < 20; ++i) w->findChild<LogWidget*>()->consumeLog();
  // A shot of every camera, so Recent Photos has photos to show.
  modeltest::saved_photos saved(a.grid);
  // The photo counter already exists at this point, so no early photo is missed, and the selection
  // has to come before the shot for all three cameras to fire.
  app.getActions().selectAllCameras(nullptr);
  app.getActions().cameraShoot();
  // This is an EXPECT, unlike the connection check: if a photo fails to arrive the test fails, but
  // the docks are still grabbed.
  EXPECT_TRUE(net.pump_until([&] {
    tl::grid_update(a.grid);
    desktoptest::process_events();
    return saved.count == 3;
  }));
  tl::grid_update(a.grid);
  desktoptest::process_events();

  // The names are in the order of maindock_t, since the same index picks the dock and the
  // picture's name. A change to the enum's order must be repeated here, or pictures are saved
  // under the wrong dock's name.
  const char* names[MAINDOCK_COUNT] = {"dock_camera_controls",  "dock_photo_list",       "dock_presets",
                                       "dock_filename_options", "dock_trigger_controls", "dock_script",
                                       "dock_log_viewer"};
  for (int i = 0; i < MAINDOCK_COUNT; ++i) {
    SCOPED_TRACE(names[i]);
    QDockWidget* dock = w->dock(maindock_t(i));
    // Floating makes the dock a window of its own. The main window is not shown in this test, so a
    // docked one would never be exposed.
    dock->setFloating(true);
    dock->show();
    // Tall enough to show the whole panel: the scrolling ones at their content's height.
    QSize hint = dock->sizeHint();
    if (i == MAINDOCK_CameraControls) hint.setHeight(w->findChild<CameraControls*>()->sizeHint().height() + 60);
    if (i == MAINDOCK_ScriptControls) hint.setHeight(1100);
    if (i == MAINDOCK_LogViewer) hint = QSize(780, 300);
    // The width is at least 320 and the height is held between 240 and 1200. A hint of 200 by 100
    // becomes 320 by 240, while the log's 780 by 300 passes unchanged.
    dock->resize(std::max(hint.width(), 320), std::min(std::max(hint.height(), 240), 1200));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dock));
    desktoptest::process_events();
    EXPECT_TRUE(desktoptest::save_grab(names[i], *dock));
    dock->hide();
    dock->setFloating(false);
  }
  // The presets belong to the application context and not to this test, so they are emptied at the
  // end. Index 0 is removed each time because the list shrinks under the loop.
  appcontext_scope ctx;
  presets_t& presets = *appcontext_presets(ctx);
  while (presets_num(presets) > 0) presets_remove(presets, presets_get(presets, 0));
}

TEST(DesktopScreenshotsDocks, ActiveCameraListOf32IdenticalBodies) {
  modeltest::icons icons;
  gridtest::gridnet_t net;
  gridtest::testgrid_t& a = modeltest::simulated_rig(net, "127.0.0.1", 32, tltest::make_temp_dir("rigshots"));
  desktoptest::grid_in_use in_use(a.grid);
  modeltest::started_app started;
  GUIApplication& app = started.app();
  ASSERT_TRUE(net.pump_until([&] {
    tl::grid_update(a.grid);
    return tl::grid_get_status(a.grid).cameras_connected == 32;
  }));
  Q_EMIT app.appSignals().camerasChanged();
  desktoptest::process_events();
  MainWindow* w = app.getWindow();
  QDockWidget* dock = w->dock(MAINDOCK_CameraControls);
  QComboBox* list = dock->findChild<QComboBox*>(QStringLiteral("comboCameraList"));
  ASSERT_NE(list, nullptr);
  // Exactly one row per camera: a placeholder row or a body merged with its twin would change the
  // count.
  ASSERT_EQ(list->count(), 32);
  // A set keeps equal texts once, so two bodies that read the same would leave 31 entries.
  QSet<QString> shown;
  for (int i = 0; i < list->count(); ++i) shown.insert(list->itemText(i));
  EXPECT_EQ(shown.size(), 32) << "every body reads differently: " << list->itemText(0).toStdString();

  dock->setFloating(true);
  dock->show();
  dock->resize(std::max(dock->sizeHint().width(), 360), 420);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dock));
  // Asks for 16 of the 32 rows at a time, which keeps the popup to a reasonable height in the
  // picture.
  list->setMaxVisibleItems(16);
  list->showPopup();
  // The drop-down is a separate top-level window, reached through the list's view. Grabbing the
  // dock does not include it, so it is waited for and grabbed by itself.
  QWidget* popup = list->view()->window();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
  desktoptest::process_events();
  // The dock with its list dropped down over it, as the photographer sees it.
  const QPixmap panel = dock->grab();
  const QPixmap drop = popup->grab();
  // The popup's offset from the dock's top left corner, taken through screen coordinates because
  // the two windows share no parent to measure from. With a 360 by 420 panel and a 340 by 400
  // popup at (10, 60), the picture becomes 360 by 460.
  const QPoint at = popup->mapToGlobal(QPoint(0, 0)) - dock->mapToGlobal(QPoint(0, 0));
  QPixmap picture(std::max(panel.width(), at.x() + drop.width()), std::max(panel.height(), at.y() + drop.height()));
  // A new pixmap has undefined contents, so the parts that neither grab covers are painted black.
  picture.fill(Qt::black);
  {
    // The panel goes first so the popup lies over it. The block ends the painter before the pixmap
    // is saved.
    QPainter p(&picture);
    p.drawPixmap(0, 0, panel);
    p.drawPixmap(at, drop);
  }
  list->hidePopup();
  dock->hide();
  dock->setFloating(false);
  EXPECT_FALSE(picture.isNull());
  // Without the variable no file is written, and the checks on the list and the picture still
  // count.
  if (const char* dir = std::getenv("TL_SCREENSHOT_DIR")) {
    EXPECT_TRUE(picture.save(QString::fromLocal8Bit(dir) + QStringLiteral("/dock_camera_list_32_identical.png")));
  }
}
