// The Live View window's image, AF outline, drags and wheel, sent to a real
// grid whose camera thread keeps every request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/base/guicontext.h"
#include "gui/scene/scene.h"
#include "gui/shell/actions.h"
#include "imgui.h"
#include "scenetest.h"
#include "tl/core/time.h"
#include "tltest.h"

namespace {

using scenetest::liveview;
using scenetest::rig;

// The Live View window's image over the whole 600 x 400 display.
struct lvwindow {
  rig& r;
  scene_t scene;
  tl::gridcamera_t* camera;
  bool drawn = false;
  tl::rect_t image;
  lvwindow(rig& rr, tl::gridcamera_t* c) : r(rr), camera(c) {
    scene_init(scene, r.binding());
    tl::rect_init(image);
  }
  ~lvwindow() { scene_term(scene); }
  void frame() {
    r.frame([this] {
      scene.frame_timestamp = tl::time_counter();
      tl::rect_t display;
      tl::rect_set(display, 0, 0, float(r.input.width), float(r.input.height));
      drawn = scene_drawliveview_image(scene, r.options, scene.layout, display, camera, image);
    });
  }
  // Press, drag past the threshold by (dx, dy) in two moves, release there.
  void drag(int x, int y, int dx, int dy) {
    r.mouse(x, y, false);
    frame();
    r.mouse(x, y, true);
    frame();
    r.mouse(x + dx / 2, y + dy / 2, true);
    frame();
    r.mouse(x + dx, y + dy, true);
    frame();
    r.mouse(x + dx, y + dy, false);
    frame();
  }
};

TEST(SceneLiveview, AfDragsSendTheMoveInSensorPixels) {
  struct case_t {
    const char* name;
    int dx, dy;
    bool flip;
    tl::orientation_t orientation;
    uint32_t sensor_width, sensor_height;
    bool anchor;  // the camera shown is the application-wide selection's anchor
    bool sent;
    int x, y;
  } cases[] = {
      // 600 x 400 on the screen: 10 sensor pixels per screen pixel.
      {"x only", 40, 0, false, tl::ORIENTATION_None, 6000, 4000, false, true, 400, 0},
      {"y only", 0, -30, false, tl::ORIENTATION_None, 6000, 4000, false, true, 0, -300},
      {"both", 20, 10, false, tl::ORIENTATION_None, 6000, 4000, false, true, 200, 100},
      {"mirrored", 40, 0, true, tl::ORIENTATION_None, 6000, 4000, false, true, -400, 0},
      // Shown turned clockwise over 266.7 x 400: the sensor's 6000 along 400.
      {"a quarter turn", 0, 20, false, tl::ORIENTATION_Rotate90, 6000, 4000, false, true, 300, 0},
      // The AF area's right edge at 330 stops at the image's 600.
      {"clamped at the edge", 400, 0, false, tl::ORIENTATION_None, 6000, 4000, false, true, 2700, 0},
      {"less than a sensor pixel", 8, 8, false, tl::ORIENTATION_None, 60, 40, false, false, 0, 0},
      {"the anchor's selection", 40, 0, false, tl::ORIENTATION_None, 6000, 4000, true, true, 400, 0},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    rig r(600, 400);
    liveview lv(r, c.sensor_width, c.sensor_height);
    lv.orient(c.orientation);
    r.options.displayFlip = c.flip;
    Actions actions;
    if (c.anchor) actions.selectAllCameras(lv.camera);
    gui_set_actions(&actions);
    lvwindow w(r, lv.camera);
    w.frame();
    ASSERT_TRUE(w.drawn);
    const float cx = (w.image.left + w.image.right) / 2, cy = (w.image.top + w.image.bottom) / 2;
    w.drag(int(cx), int(cy), c.dx, c.dy);
    const auto moves = lv.moves();
    gui_set_actions(nullptr);
    if (!c.sent) {
      EXPECT_TRUE(moves.empty());
      continue;
    }
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].x, c.x);
    EXPECT_EQ(moves[0].y, c.y);
    EXPECT_EQ(moves[0].selection, c.anchor ? "All" : "Single");
    EXPECT_FLOAT_EQ(lv.camera->camera.liveview.af_region.left, 0.45f * float(c.sensor_width))
        << "the record follows the camera, not the drag";
  }
}

TEST(SceneLiveview, TheWheelFocusesWhenAskedTo) {
  struct case_t {
    const char* name;
    bool on;
    float wheel;
    std::vector<std::string> steps;
  } cases[] = {
      {"far", true, 1.0f, {"Far1"}},
      {"near", true, -2.0f, {"Near1"}},
      {"switched off", false, 1.0f, {}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    rig r(600, 400);
    liveview lv(r);
    r.options.mouseWheelFocus = c.on;
    lvwindow w(r, lv.camera);
    r.mouse(100, 100, false);
    w.frame();
    r.input.mouseWheel = c.wheel;
    w.frame();
    EXPECT_EQ(lv.focus_steps(), c.steps);
  }
}

TEST(SceneLiveview, TheImageWithItsBrightnessAndTheCyanAfOutline) {
  rig r(600, 400);
  liveview lv(r);
  r.options.liveviewBrightness = 0.5f;
  lvwindow w(r, lv.camera);
  w.frame();
  ASSERT_TRUE(w.drawn);
  EXPECT_FLOAT_EQ(w.image.left, 0.0f);
  EXPECT_FLOAT_EQ(w.image.right, 600.0f);
  EXPECT_GT(r.vertices_of(IM_COL32(0, 255, 255, 255)), 0) << "the AF outline";
  // Brightness 127, the image, brightness 255 again, in that order.
  std::vector<std::string> order;
  const ImDrawData* d = r.drawn();
  for (int l = 0; l < d->CmdListsCount; ++l)
    for (const ImDrawCmd& cmd : d->CmdLists[l]->CmdBuffer) {
      if (cmd.UserCallback == reinterpret_cast<ImDrawCallback>(DRAWMARKER_Brightness))
        order.push_back("brightness " + std::to_string(reinterpret_cast<uintptr_t>(cmd.UserCallbackData)));
      else if (!cmd.UserCallback && cmd.TextureId != nullptr)
        order.push_back("image");
    }
  EXPECT_EQ(order, (std::vector<std::string>{"brightness 127", "image", "brightness 255"}));
}

TEST(SceneLiveview, NoSensorSizeNoAfAreaNoRequestOneWarning) {
  rig r(600, 400);
  liveview lv(r, 0, 0);
  tltest::log_capture log;
  lvwindow w(r, lv.camera);
  w.frame();
  ASSERT_TRUE(w.drawn) << "the frame itself is shown";
  EXPECT_EQ(r.vertices_of(IM_COL32(0, 255, 255, 255)), 0);
  w.drag(300, 200, 40, 0);
  EXPECT_TRUE(lv.moves().empty());
  int warnings = 0;
  for (const std::string& line : log.lines()) warnings += line.find("no live-view sensor size") != std::string::npos;
  EXPECT_EQ(warnings, 1);
}

}  // namespace

// A frame drawn small decodes reduced; the same frame asked for larger (the
// quick loupe, a Preview beside a Cameras tile) is decoded again, and that
// image reaches the texture before the camera's next frame.
TEST(SceneLiveview, AFrameDecodedAgainForALargerPictureReachesTheTexture) {
  rig r(600, 400);
  liveview lv(r);
  gpucamera_t* c = gputracker_get_camera(gpu_tracker(r.dev.gpu), lv.camera);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(gpucamera_liveview_to_fit(*c, 30, 20).surface.width, 30u) << "an eighth of the frame";
  EXPECT_EQ(gpucamera_liveview_to_fit(*c, 0, 0).surface.width, 240u) << "the whole frame";
}
