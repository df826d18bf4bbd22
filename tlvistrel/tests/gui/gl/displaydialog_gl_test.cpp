// Display windows under a virtual X server: F2 and Esc reaching the dialog
// while its GPU window has the focus (the window takes keys for ImGui), every
// display drawing on every tick, Reset Layout on all of them, and a closed
// window's display going at once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>
#include <bitset>
#include <memory>

#include "appcontext.h"
#include "desktoptest.h"
#include "gfxtest.h"
#include "gui/dialog/displaydialog.h"
#include "gui/display/displaywidget.h"
#include "gui/display/gpuwindow.h"
#include "gui/scene/scene.h"
#include "guitest.h"
#include "modeltest.h"
#include "options.h"

namespace {

options_t& opts() {
  appcontext_scope ctx;
  return *appcontext_options(ctx);
}

struct DisplayWindows : testing::Test {
  DisplayWindows() : dev(gfxtest::test_init(tl::GFXBACKEND_GL33)) { options_reset(opts()); }
  ~DisplayWindows() override { options_reset(opts()); }
  static size_t views(const gpu_t& gpu) { return std::bitset<32>(gpu.views).count(); }
  static bool shown(DisplayDialog& d) {
    d.resize(480, 320);
    d.show();
    return gfxtest::wait_exposed(*d.displayWidget()->window());
  }
  modeltest::gridfixture grid;
  modeltest::started_app app;
  guitest::device dev;  // after the application, whose start installs its own
};

TEST_F(DisplayWindows, F2AndEscSentToTheFocusedGpuWindowSwitchFullScreen) {
  DisplayDialog dialog;
  ASSERT_TRUE(shown(dialog));
  GPUWindow* gpu_window = dialog.displayWidget()->window();
  gpu_window->requestActivate();
  ASSERT_TRUE(desktoptest::wait_for([&] { return QGuiApplication::focusWindow() == gpu_window; }));
  QTest::keyClick(gpu_window, Qt::Key_F2);
  EXPECT_TRUE(desktoptest::wait_for([&] { return dialog.isFullScreen(); }, 10)) << "F2 never arrived";
  gpu_window->requestActivate();
  desktoptest::wait_for([&] { return QGuiApplication::focusWindow() == gpu_window; }, 5);
  QTest::keyClick(gpu_window, Qt::Key_Escape);
  EXPECT_TRUE(desktoptest::wait_for([&] { return !dialog.isFullScreen(); }, 10)) << "Esc never arrived";
}

TEST_F(DisplayWindows, EveryDisplayDrawsEachTickResetAllAndCloseReleasesAtOnce) {
  QWidget main;  // stands in for the main window's Capture page
  QVBoxLayout* layout = new QVBoxLayout(&main);
  DisplayWidget* capture = new DisplayWidget(&main);
  layout->addWidget(capture);
  main.resize(480, 320);
  main.show();
  ASSERT_TRUE(gfxtest::wait_exposed(*capture->window()));
  std::unique_ptr<DisplayDialog> one(new DisplayDialog), two(new DisplayDialog);
  ASSERT_TRUE(shown(*one));
  ASSERT_TRUE(shown(*two));
  scene_t* scenes[3] = {&capture->scene(), &one->displayWidget()->scene(), &two->displayWidget()->scene()};
  uint64_t before[3];
  for (int i = 0; i < 3; ++i) before[i] = scenes[i]->frame_count;
  ASSERT_TRUE(desktoptest::wait_for([&] {
    for (int i = 0; i < 3; ++i)
      if (scenes[i]->frame_count < before[i] + 5) return false;
    return true;
  })) << "each display draws on the application's tick";

  // Reset Layout as the main window fans it out.
  for (scene_t* s : scenes) s->reset_layout = false;
  capture->handleResetLayout();
  one->handleResetLayout();
  two->handleResetLayout();
  for (scene_t* s : scenes) EXPECT_TRUE(s->reset_layout);

  const size_t open_views = views(dev.gpu);
  EXPECT_GE(open_views, 3u);
  one->displayWidget()->findChild<QToolButton*>(QStringLiteral("buttonGrid"))->click();
  EXPECT_FALSE(opts().showGrid);
  one->close();
  EXPECT_EQ(views(dev.gpu), open_views - 1) << "its view released by the close";
  EXPECT_TRUE(opts().showGrid) << "its toolbar written";
  const uint64_t still = scenes[2]->frame_count;
  ASSERT_TRUE(desktoptest::wait_for([&] { return scenes[2]->frame_count > still + 2; })) << "the others draw on";
  two.reset();
  one.reset();
}

}  // namespace
