// Display windows under a virtual X server: F2 and Esc reaching the dialog
// while its GPU window has the focus (the window takes keys for ImGui), every
// display drawing on the application's ticks and an idle one resting, Reset
// Layout on all of them, and a closed window's display going at once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>
#include <bitset>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "appcontext.h"
#include "desktoptest.h"
#include "gfxtest.h"
#include "gui/dialog/displaydialog.h"
#include "gui/display/displaywidget.h"
#include "gui/display/gpuwindow.h"
#include "gui/scene/scene.h"
#include "guitest.h"
#include "imagetest.h"
#include "modeltest.h"
#include "options.h"
#include "tl/core/time.h"
#include "tl/gfx/gfx.h"
#include "tl/grid/gridliveview.h"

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

// An idle display rests: ticks draw nothing until something it shows
// changed, and then the very next tick draws; at rest one frame in 500 ms.
TEST_F(DisplayWindows, AnIdleDisplayRestsAndTheTickAfterAChangeDraws) {
  QWidget main;
  QVBoxLayout* layout = new QVBoxLayout(&main);
  DisplayWidget* capture = new DisplayWidget(&main);
  layout->addWidget(capture);
  main.resize(480, 320);
  main.show();
  GPUWindow* window = capture->window();
  ASSERT_TRUE(gfxtest::wait_exposed(*window));
  const scene_t& scene = capture->scene();
  ASSERT_TRUE(desktoptest::wait_for([&] { return scene.frame_count >= 3; }));
  // The ticks below are the test's own calls; no events run between them.
  auto ticks = [&](int n) {
    const uint64_t before = scene.frame_count;
    for (int i = 0; i < n; ++i) window->drawFrame();
    return scene.frame_count - before;
  };
  ticks(10);  // what the start left to settle
  EXPECT_EQ(ticks(10), 0u) << "nothing changed: no frame";

  capture->findChild<QToolButton*>(QStringLiteral("buttonGrid"))->click();
  EXPECT_EQ(ticks(1), 1u) << "an option changed: the next tick draws";
  EXPECT_EQ(ticks(10), 0u);

  QMouseEvent move(QEvent::MouseMove, QPointF(100, 80), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &move);
  EXPECT_EQ(ticks(1), 1u) << "input: the next tick draws";
  ticks(10);
  EXPECT_EQ(ticks(10), 0u) << "settled after the input";

  capture->handleResetLayout();
  EXPECT_EQ(ticks(1), 1u) << "a layout reset";
  EXPECT_EQ(ticks(10), 0u);

  // 600 ms later with nothing changed: one frame, then rest again.
  tl::time_set_test_offset(tl::time_convert_units(600, tl::TIMEUNIT_Milliseconds, tl::TIMEUNIT_Ticks), 0);
  EXPECT_EQ(ticks(10), 1u) << "at rest a frame every 500 ms";
  tl::time_set_test_offset(0, 0);
}

// A display window of eight cameras in live view with the Cameras window in
// the main area, the filmstrip below and Info, Loupe and Live View at the
// side: the picture of `make screenshots`, and a probe that each cell shows
// its frame.
TEST_F(DisplayWindows, ScreenshotEightCamerasInLiveView) {
  std::vector<tl::gridcamera_t*> cams;
  tl::grid_liveview_update(grid.grid());
  for (int i = 0; i < 8; ++i) {
    tl::gridcamera_t* c = grid.camera("shot" + std::to_string(i), tl::CAMERASTATUS_Ready, grid.local());
    grid.rename(c, "Camera " + std::to_string(i + 1));
    c->camera.liveview.is_enabled = true;
    c->camera.liveview.num_frames = 1;
    const std::vector<uint8_t> jpeg = imagetest::make_jpeg(320, 214, unsigned(3 + 2 * i));
    tl::buffer_scope frame;
    tl::buffer_setref(frame, jpeg.data(), jpeg.size());
    tl::grid_liveview_store(grid.grid(), c, frame);
    cams.push_back(c);
  }
  for (int i = 0; i < 5; ++i) {
    tl::gridphoto_t* p = grid.photo("strip" + std::to_string(i), cams[size_t(i)],
                                    i < 3 ? tl::PHOTOLOCATION_Camera : tl::PHOTOLOCATION_LocalDisk, false);
    p->photo.width = 6000;
    p->photo.height = 4000;
    grid.updated(p);
  }
  DisplayDialog dialog;
  dialog.resize(1200, 800);
  dialog.show();
  GPUWindow* w = dialog.displayWidget()->window();
  ASSERT_TRUE(gfxtest::wait_exposed(*w));
  scene_t& scene = dialog.displayWidget()->scene();
  ASSERT_TRUE(desktoptest::wait_for([&] { return scene.frame_count > 2; }));
  // A first run (no stored dock) resets the types the options held too, so
  // they are set here after it.
  scenelayout_from_str(scene.layout, tl::string_make("FBCDE"));
  const uint64_t set_at = scene.frame_count;
  ASSERT_TRUE(desktoptest::wait_for([&] { return scene.frame_count > set_at + 8; }));
  EXPECT_EQ(scene.layout.windows[0].type, SCENEWINDOWTYPE_Cameras);
  int32_t pw = 0, ph = 0;
  w->pixelSize(pw, ph);
  std::vector<uint8_t> px(size_t(pw) * size_t(ph) * 4);
  tl::gfxreadback_t r{gpuview_id(w->view()), 0, 0, uint16_t(pw), uint16_t(ph), px.data(), false};
  ASSERT_TRUE(tl::gfx_request_readback(&r));
  w->drawFrame();
  ASSERT_TRUE(r.done);
  EXPECT_TRUE(gfxtest::save_screenshot("display_cameras_liveview", px, uint16_t(pw), uint16_t(ph)));
  // Eight cells of a 3 x 3 grid in the main area: the frames' grey ramps
  // make many distinct greys there, the background only one.
  std::set<uint32_t> greys;
  for (int32_t y = ph / 8; y < ph / 2; y += 7)
    for (int32_t x = pw / 16; x < pw / 2; x += 7)
      greys.insert(gfxtest::pixel_at(px, uint16_t(pw), uint16_t(x), uint16_t(y)).r);
  EXPECT_GT(greys.size(), 20u) << "the cells show their live view";
}

}  // namespace
