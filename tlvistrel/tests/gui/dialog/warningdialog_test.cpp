// The camera-lost popup: what each way of closing it does to the option, a
// second loss while it is open, the application's beep and popup on a loss
// (none with the option off or in Lightroom mode), the repeated beep, and
// the line naming the lost cameras, whole however many are lost.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "appcontext.h"
#include "appenums.h"
#include "arguments.h"
#include "desktoptest.h"
#include "grid_net_support.h"
#include "gui/app/guiapplication.h"
#include "gui/app/mainwindow.h"
#include "gui/base/guicontext.h"
#include "gui/dialog/warningdialog.h"
#include "gui/shell/actions.h"
#include "modeltest.h"
#include "options.h"
#include "tl/grid/grid.h"
#include "tltest.h"

namespace {

char g_warning_arg0[] = "vistrel4";
char g_warning_arg_l[] = "-l";
char* g_warning_plain[] = {g_warning_arg0, nullptr};
char* g_warning_lightroom[] = {g_warning_arg0, g_warning_arg_l, nullptr};
uint16_t g_warning_flags = 0;

class WarningPopup : public ::testing::Test {
 protected:
  WarningPopup() {
    GUIApplication::setUpdateFunction([](int64_t, tl::timeunit_t) -> uint16_t {
      const uint16_t f = g_warning_flags;
      g_warning_flags = 0;
      return f;
    });
    GUIApplication::setTrayProbe([] { return false; });
    desktoptest::app().start();
    kept = options().showCameraLostPopup;
  }
  ~WarningPopup() override {
    WarningDialog::setBeepInterval(0);
    arguments_parse(1, g_warning_plain);
    options().showCameraLostPopup = kept;
    desktoptest::app().release();
    GUIApplication::setUpdateFunction(nullptr);
    GUIApplication::setTrayProbe(nullptr);
  }
  static options_t& options() {
    appcontext_scope ctx;
    return *appcontext_options(ctx);
  }
  GUIApplication& app() { return desktoptest::app(); }
  WarningDialog* dialog() { return app().getWarningDialog(); }
  QCheckBox* box() { return dialog()->findChild<QCheckBox*>(QStringLiteral("check_DisablePopup")); }
  void lose_a_camera() {
    g_warning_flags = UPDATEFLAG_CameraLost;
    app().handleUpdate();
  }
  bool kept = true;
  modeltest::icons icons;
};

enum closeway_t { CLOSE_Button, CLOSE_Escape, CLOSE_Window };

}  // namespace

// Close takes the box into the option; Escape and the window's close button
// leave the option as it was, whatever the box shows.
TEST_F(WarningPopup, EachWayOfClosing) {
  struct row_t {
    bool tick;
    closeway_t way;
    bool option_after;
  };
  const row_t rows[] = {
      {true, CLOSE_Button, false}, {false, CLOSE_Button, true}, {true, CLOSE_Escape, true},
      {false, CLOSE_Escape, true}, {true, CLOSE_Window, true},  {false, CLOSE_Window, true},
  };
  ASSERT_NE(dialog(), nullptr);
  EXPECT_EQ(dialog()->windowTitle().toStdString(), "Warning");
  for (const row_t& r : rows) {
    options().showCameraLostPopup = true;
    lose_a_camera();
    ASSERT_TRUE(dialog()->isVisible());
    EXPECT_FALSE(box()->isChecked()) << "the box starts as the inverse of the option";
    EXPECT_TRUE(dialog()->beepTimer().isActive());
    if (r.tick) QTest::mouseClick(box(), Qt::LeftButton);
    switch (r.way) {
      case CLOSE_Button:
        QTest::mouseClick(dialog()->findChild<QPushButton*>(QStringLiteral("button_Close")), Qt::LeftButton);
        break;
      case CLOSE_Escape:
        // The popup stands beside the window: Escape is its own once the user is in it.
        dialog()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog()));
        QTest::keyClick(dialog(), Qt::Key_Escape);
        break;
      case CLOSE_Window: dialog()->close(); break;
    }
    EXPECT_FALSE(dialog()->isVisible());
    EXPECT_FALSE(dialog()->beepTimer().isActive()) << "no beep after closing";
    EXPECT_EQ(options().showCameraLostPopup, r.option_after) << r.tick << " " << r.way;
  }
}

// The popup stands beside the main window, never in front of its keys: with
// it open, active or not, and after it closed, Z and T shoot.
TEST_F(WarningPopup, TheWindowsShootKeysFireWithItOpenAndAfter) {
  // A grid of two ready cameras, one of them selected.
  gridtest::gridnet_t net;
  gridtest::testgrid_t& a = net.add("127.0.0.1", 0);
  desktoptest::grid_in_use in_use(a.grid);
  app().release();
  app().start();
  for (const char* key : {"Nikon|D5300|W1", "Nikon|D5300|W2"}) {
    tl::gridcamera_t* c = tl::grid_find_camera(a.grid, tltest::text(key), true);
    ASSERT_NE(c, nullptr);
    c->camera.status = tl::CAMERASTATUS_Ready;
    tl::gridnode_link_camera(*tl::grid_local_node(a.grid), c);
    app().getActions().selectCamera(c);
  }
  a.grid.status.cameras_connected = a.grid.status.cameras_available = 2;
  Q_EMIT app().appSignals().camerasChanged();
  MainWindow* w = app().getWindow();
  ASSERT_NE(w, nullptr);
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  options().showCameraLostPopup = true;
  lose_a_camera();
  ASSERT_TRUE(dialog()->isVisible());
  EXPECT_FALSE(dialog()->isModal());
  EXPECT_EQ(dialog()->windowModality(), Qt::NonModal);
  QSignalSpy shots(&app().getActions(), &Actions::aboutToShoot);
  struct row_t {
    const char* what;
    bool popup_active;
    Qt::Key key;
  };
  const row_t rows[] = {
      {"Z, the window active", false, Qt::Key_Z},
      {"Z, the popup active", true, Qt::Key_Z},
      {"T, the popup active", true, Qt::Key_T},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.what);
    QWidget* target = r.popup_active ? static_cast<QWidget*>(dialog()) : w;
    target->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(target));
    const int before = shots.count();
    QTest::keyClick(target, r.key);
    EXPECT_EQ(shots.count(), before + 1);
    EXPECT_TRUE(dialog()->isVisible()) << "the popup stays until closed";
  }
  QTest::mouseClick(dialog()->findChild<QPushButton*>(QStringLiteral("button_Close")), Qt::LeftButton);
  ASSERT_FALSE(dialog()->isVisible());
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  const int before = shots.count();
  QTest::keyClick(w, Qt::Key_Z);
  EXPECT_EQ(shots.count(), before + 1) << "after Close";
  w->hide();
  net.settle();
  app().release();
}

TEST_F(WarningPopup, SecondLossKeepsTheTickAndRestartsTheBeep) {
  options().showCameraLostPopup = true;
  lose_a_camera();
  QTest::mouseClick(box(), Qt::LeftButton);
  ASSERT_TRUE(box()->isChecked());
  const uint64_t beeps = app().beeps();
  lose_a_camera();
  EXPECT_EQ(app().beeps(), beeps + 1) << "the application beeps at once";
  EXPECT_TRUE(box()->isChecked()) << "the user's tick stays";
  EXPECT_TRUE(dialog()->beepTimer().isActive());
  QTest::mouseClick(dialog()->findChild<QPushButton*>(QStringLiteral("button_Close")), Qt::LeftButton);
  EXPECT_FALSE(options().showCameraLostPopup);
}

TEST_F(WarningPopup, OptionOffOrLightroomModeBeepsOnceWithoutPopup) {
  options().showCameraLostPopup = false;
  uint64_t beeps = app().beeps();
  lose_a_camera();
  EXPECT_EQ(app().beeps(), beeps + 1);
  EXPECT_FALSE(dialog()->isVisible());
  options().showCameraLostPopup = true;
  arguments_parse(2, g_warning_lightroom);
  beeps = app().beeps();
  lose_a_camera();
  EXPECT_EQ(app().beeps(), beeps + 1);
  EXPECT_FALSE(dialog()->isVisible());
}

TEST_F(WarningPopup, BeepsWhileShownAndNotAfter) {
  WarningDialog::setBeepInterval(20);
  options().showCameraLostPopup = true;
  const uint64_t before = app().beeps();
  lose_a_camera();
  EXPECT_EQ(dialog()->beepTimer().interval(), 20);
  EXPECT_TRUE(desktoptest::wait_for([&] { return app().beeps() >= before + 4; }));
  QTest::keyClick(dialog(), Qt::Key_Escape);
  const uint64_t closed = app().beeps();
  EXPECT_FALSE(dialog()->beepTimer().isActive());
  desktoptest::process_events();
  EXPECT_EQ(app().beeps(), closed);
}

// The popup's texts stay; a line below them counts the lost cameras and
// names up to five, as they are when it is shown.
TEST(WarningPopupText, NamesTheLostCameras) {
  tl::grid_t grid;
  tl::grid_init(grid);
  EXPECT_TRUE(warningdialog_lost_text(grid).isEmpty());
  auto lose = [&](const std::string& name) {
    tl::gridcamera_t* c = tl::grid_find_camera(grid, tltest::text("Nikon|D5300|" + name), true);
    ASSERT_NE(c, nullptr);
    tl::camerametadatarecord_set_name(c->camera.metadata, tltest::text(name));
    c->camera.status = tl::CAMERASTATUS_Lost;
  };
  tl::gridcamera_t* ready = tl::grid_find_camera(grid, tltest::text("Nikon|D5300|ready"), true);
  ASSERT_NE(ready, nullptr);
  ready->camera.status = tl::CAMERASTATUS_Ready;
  lose("left");
  EXPECT_EQ(warningdialog_lost_text(grid).toStdString(), "1 camera lost: left");
  for (const char* name : {"B", "C", "D", "E", "F", "G"}) lose(name);
  EXPECT_EQ(warningdialog_lost_text(grid).toStdString(), "7 cameras lost: left, B, C, D, E and 2\u00a0more");
  tl::grid_term(grid);
  tl::grid_init(grid);
  lose("front left");
  EXPECT_EQ(warningdialog_lost_text(grid).toStdString(), "1 camera lost: front\u00a0left") << "one name, one line";
  tl::grid_term(grid);
}

TEST_F(WarningPopup, ShowsTheLostCamerasLine) {
  options().showCameraLostPopup = true;
  lose_a_camera();
  QLabel* line = dialog()->findChild<QLabel*>(QStringLiteral("labelLostCameras"));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text(), warningdialog_lost_text(gui_grid()));
  EXPECT_EQ(line->isHidden(), line->text().isEmpty());
  EXPECT_NE(dialog()->findChild<QLabel*>(QStringLiteral("label_2")), nullptr);
  dialog()->reject();
}

namespace {

// The line's text has the height it needs at its width, inside the dialog
// and above the check box.
void expect_whole(WarningDialog* d, const char* when) {
  QLabel* line = d->findChild<QLabel*>(QStringLiteral("labelLostCameras"));
  QCheckBox* box = d->findChild<QCheckBox*>(QStringLiteral("check_DisablePopup"));
  ASSERT_TRUE(line && box);
  desktoptest::process_events();
  EXPECT_GE(line->height(), line->heightForWidth(line->width())) << when << ": " << line->text().toStdString();
  EXPECT_LE(line->geometry().bottom(), box->geometry().top()) << when;
  EXPECT_LE(line->geometry().right(), d->width()) << when;
}

class LostLine : public ::testing::Test {
 protected:
  void lose(int n) {
    for (int i = lost; i < lost + n; ++i) {
      tl::gridcamera_t* c = g.camera("cam" + std::to_string(i), tl::CAMERASTATUS_Lost);
      g.rename(c, "D5300 front_left_" + std::to_string(i) + "_83");
    }
    lost += n;
    Q_EMIT app.app().appSignals().camerasChanged();
  }
  modeltest::icons icons;
  modeltest::gridfixture g;
  modeltest::started_app app;
  int lost = 0;
};

}  // namespace

// Identical bodies are named by their labels, each kept on one line: the
// line breaks only between names, never at a label's dot.
TEST_F(LostLine, ALabelIsNeverBrokenAtItsDot) {
  for (int i = 0; i < 2; ++i) {
    tl::gridcamera_t* c = g.camera("dot" + std::to_string(i), tl::CAMERASTATUS_Lost);
    g.rename(c, "D5300");
    tl::string_set(c->camera.serial_number, ("TEST_0_3" + std::to_string(i)).c_str());
  }
  const std::string text = warningdialog_lost_text(gui_grid(), gui_camera_model()).toStdString();
  EXPECT_EQ(text, "2 cameras lost: D5300\u00a0\u00b7\u00a00, D5300\u00a0\u00b7\u00a01");
  WarningDialog* d = app.app().getWarningDialog();
  ASSERT_NE(d, nullptr);
  Q_EMIT app.app().appSignals().camerasChanged();
  d->show();
  QLabel* line = d->findChild<QLabel*>(QStringLiteral("labelLostCameras"));
  ASSERT_NE(line, nullptr);
  // However narrow, a label stays whole: the narrowest line holds one.
  QFontMetrics metrics(line->font());
  EXPECT_GE(line->minimumSizeHint().width(), metrics.horizontalAdvance(QStringLiteral("D5300\u00a0\u00b7\u00a00,")));
  d->reject();
}

// Cameras of a rig going one after another while the popup is open, and the
// popup shown again later for more: it grows with the line.
TEST_F(LostLine, ThePopupGrowsWithItsLine) {
  WarningDialog* d = app.app().getWarningDialog();
  ASSERT_NE(d, nullptr);
  lose(1);
  d->show();
  expect_whole(d, "one lost");
  d->reject();
  lose(3);
  d->show();
  expect_whole(d, "shown again for more");
  for (int n : {1, 59}) {
    lose(n);
    expect_whole(d, "more lost while shown");
  }
  d->reject();
}

// A rig whose lost cameras come back one after another: the popup follows
// while any it named is still lost, and closes once every one is back,
// its beep stopped and what the user ticked taken as Close takes it.
TEST_F(LostLine, ClosesOnceEveryCameraItNamedIsBack) {
  WarningDialog* d = app.app().getWarningDialog();
  ASSERT_NE(d, nullptr);
  auto popup_option = []() -> bool& {
    appcontext_scope ctx;
    return appcontext_options(ctx)->showCameraLostPopup;
  };
  const bool kept = popup_option();
  popup_option() = true;
  lose(3);
  d->show();
  QCheckBox* box = d->findChild<QCheckBox*>(QStringLiteral("check_DisablePopup"));
  QLabel* line = d->findChild<QLabel*>(QStringLiteral("labelLostCameras"));
  ASSERT_TRUE(box && line);
  box->setChecked(true);
  auto back = [&](int i) {
    g.camera("cam" + std::to_string(i), tl::CAMERASTATUS_Ready);
    Q_EMIT app.app().appSignals().camerasChanged();
  };
  back(0);
  back(1);
  EXPECT_TRUE(d->isVisible()) << "one camera is still lost";
  EXPECT_TRUE(line->text().startsWith(QStringLiteral("1 camera lost: "))) << line->text().toStdString();
  EXPECT_TRUE(d->beepTimer().isActive());
  back(2);
  EXPECT_FALSE(d->isVisible());
  EXPECT_FALSE(d->beepTimer().isActive());
  EXPECT_FALSE(popup_option()) << "the tick was the user's";
  // A later loss opens it afresh.
  lose(1);
  d->show();
  EXPECT_TRUE(d->isVisible());
  EXPECT_FALSE(line->text().isEmpty());
  d->reject();
  popup_option() = kept;
}
