// The scene drawn by OpenGL under a virtual X server: a simulated camera's
// live view in the Live View window, probed by pixels read back before the
// swap, and its screenshot for `make screenshots`.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gfxtest.h"
#include "grid_net_support.h"
#include "gui/base/guicontext.h"
#include "gui/scene/scene.h"
#include "gui/scene/scenedockini.h"
#include "gui/shell/actions.h"
#include "guitest.h"
#include "modeltest.h"
#include "tl/grid/gridaction.h"
#include "tl/grid/gridliveview.h"
#include "tltest.h"

namespace {

// Draws the scene with real OpenGL and judges it by counting pixels read back from the window. The
// test pumps the simulated network until the camera is ready and live view frames arrive, and only
// then makes the device, the view and the scene, which all work on that one grid. Each drawn frame
// returns its pixels, and the two counters walk a rectangle of them, right and bottom edges
// excluded. Teardown runs the other way: the scene goes before its view, and live view is switched
// off while the network can still be pumped.
int pixels_near(const std::vector<uint8_t>& px, int width, const tl::rect_t& r, gfxtest::rgba want, int tolerance) {
  int n = 0;
  for (int y = int(r.top); y < int(r.bottom); ++y)
    for (int x = int(r.left); x < int(r.right); ++x)
      if (gfxtest::near(gfxtest::pixel_at(px, uint16_t(width), uint16_t(x), uint16_t(y)), want, tolerance)) ++n;
  return n;
}

// Both buffers must hold rows of the given width at four bytes a pixel. Only the first two
// channels are compared, and a difference of exactly 24 still counts as equal, so slight rendering
// noise is not taken for movement.
int pixels_differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, const tl::rect_t& r) {
  int n = 0;
  for (int y = int(r.top); y < int(r.bottom); ++y)
    for (int x = int(r.left); x < int(r.right); ++x) {
      // With a width of 1000, the pixel at x 3, y 2 starts at byte (2000 + 3) * 4 = 8012.
      const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4;
      if (std::abs(int(a[i]) - int(b[i])) > 24 || std::abs(int(a[i + 1]) - int(b[i + 1])) > 24) ++n;
    }
  return n;
}

TEST(SceneGl, TheLiveViewWindowShowsASimulatedCamerasMovingFramesAndItsAfArea) {
  const std::string photos = tltest::make_temp_dir("scene-gl-photos");
  gridtest::gridnet_t net;
  gridtest::testgrid_t& g = modeltest::simulated_rig(net, "127.0.0.1", 1, photos);
  desktoptest::grid_in_use in_use(g.grid);
  // Looked up again on each call, because the grid has no camera until the pumping has found it;
  // null until there is exactly one.
  auto camera = [&]() -> tl::gridcamera_t* {
    return tl::array_size(g.grid.cameras) == 1 ? tl::array_get(g.grid.cameras, 0) : nullptr;
  };
  ASSERT_TRUE(net.pump_until([&] { return camera() && camera()->camera.status == tl::CAMERASTATUS_Ready; }));
  tl::gridcamera_t* c = camera();
  Actions actions;
  actions.selectCamera(c);
  gui_set_actions(&actions);
  tl::grid_enable_liveview(g.grid, actions.cameraSelection(), true);
  // The live view is updated before the counter is read, so each turn of the pump can bring a new
  // frame in. The comparison is strict: frames_after(1) waits for at least two frames.
  auto frames_after = [&](uint32_t n) {
    return net.pump_until([&] {
      tl::grid_liveview_update(g.grid);
      return c->camera.liveview.num_frames > n;
    });
  };
  ASSERT_TRUE(frames_after(1));

  guitest::device dev(gfxtest::test_init(tl::GFXBACKEND_GL33));
  gpu_set_context_hook(dev.gpu, scenedock_context_hook, nullptr);
  dev.gpu.tracker.grid = &g.grid;
  const int width = 1000, height = 700;
  gfxtest::glwindow window(width, height);
  gpuview_t view;
  gpuview_init(view);
  gpu_createview(dev.gpu, view, &window, uint32_t(window.pixel_width()), uint32_t(window.pixel_height()));
  ASSERT_TRUE(gpuview_is_valid(view));
  displayoptions_t options;
  displayoptions_init(options);
  options.backgroundColour = tl::rgba_make(0.1f, 0.1f, 0.1f, 1.0f);
  options.showGrid = true;
  options.gridRows = options.gridColumns = 3;
  options.gridColour = tl::rgba_make(1.0f, 1.0f, 1.0f, 0.4f);
  options.pulse = 1.0f;  // the indicator at its brightest
  scene_t scene;
  scene_init(scene, scenebinding_t{&dev.gpu, &g.grid, {}});
  // The window's own pixel size is used from here on, not the 1000 x 700 asked for, since the
  // readback and the row length in the counters must agree with it.
  const int w = window.pixel_width(), h = window.pixel_height();
  auto frame = [&] {
    displayinput_t input;
    displayinput_init(input);
    input.width = w;
    input.height = h;
    input.deltaTime = 1.0f / 30.0f;
    const gpudraw_t draw = scene_gpudraw(scene, options);
    tl::gfx_view_rect(gpuview_id(view), 0, 0, uint16_t(w), uint16_t(h));
    gpu_drawframe(dev.gpu, view, &draw, input, gpuframe_t{options.backgroundColour, options.pulse});
    tl::gfx_touch(gpuview_id(view));
    return gfxtest::frame_and_read(gpuview_id(view), 0, 0, uint16_t(w), uint16_t(h));
  };
  frame();
  // The main area shows the live view, the left column's bottom the preview.
  scene.layout.windows[0].type = SCENEWINDOWTYPE_LiveView;
  scene.layout.windows[4].type = SCENEWINDOWTYPE_Preview;
  std::vector<uint8_t> first;
  // Only the last of three frames is kept: ImGui needs a frame to measure a window it has not
  // shown before, so the first after the change of types may be incomplete.
  for (int i = 0; i < 3; ++i) first = frame();
  ASSERT_FALSE(first.empty());
  const tl::rect_t main = scene.dock.windows[0];
  // The frame fits the window below its header line: its middle, left of
  // the AF area, is picture, not background.
  tl::rect_t inner;
  const float cx = (main.left + main.right) / 2, cy = (main.top + main.bottom) / 2;
  // A patch of 60 x 40 pixels, 2400 in all, of which fewer than 10 may look like the background.
  // The background's 0.1 is 25.5 of 255, hence the 25 with a tolerance of 6.
  tl::rect_set(inner, cx - 120, cy + 60, cx - 60, cy + 100);
  EXPECT_LT(pixels_near(first, w, inner, {25, 25, 25, 255}, 6), 10)
      << "the frame covers the window, not the background";
  EXPECT_GT(pixels_near(first, w, main, {0, 255, 255, 255}, 40), 40) << "the cyan AF outline";
  EXPECT_TRUE(gfxtest::save_screenshot("scene_liveview", first, uint16_t(w), uint16_t(h)));

  // The bar moves: a later frame differs inside the picture.
  const uint32_t seen = c->camera.liveview.num_frames;
  // At least three more frames must arrive, so the moving bar has had time to shift.
  ASSERT_TRUE(frames_after(seen + 2));
  std::vector<uint8_t> later = frame();
  EXPECT_GT(pixels_differing(first, later, w, main), 100) << "the picture changes between frames";

  scene_term(scene);
  gpu_destroyview(dev.gpu, view);
  gpuview_term(view);
  displayoptions_term(options);
  tl::grid_enable_liveview(g.grid, actions.cameraSelection(), false);
  net.pump_until([&] { return !c->camera.liveview.is_enabled; });
  // The actions object is a local, so the global pointer to it must be cleared before the test
  // returns.
  gui_set_actions(nullptr);
}

}  // namespace
