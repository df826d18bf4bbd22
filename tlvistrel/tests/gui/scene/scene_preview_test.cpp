// The Preview's picture: highlights and the live view laid over the photo,
// the background image, the grid over the live view and the overlays' drags
// in the picture's orientation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/gpu/gpuphoto.h"
#include "gui/gpu/gputexture.h"
#include "gui/scene/scene.h"
#include "imgui.h"
#include "scenetest.h"
#include "tl/core/path.h"
#include "tl/core/time.h"

namespace {

using scenetest::liveview;
using scenetest::loaded_photo;
using scenetest::rig;

// The draw commands of the last frame, as text: markers with their data and
// images with their first vertex's alpha.
std::vector<std::string> commands(rig& r) {
  std::vector<std::string> out;
  const ImDrawData* d = r.drawn();
  for (int l = 0; d && l < d->CmdListsCount; ++l) {
    const ImDrawList* list = d->CmdLists[l];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      // The marker's number travels in the pointer itself, so it is converted back and not
      // dereferenced.
      const uintptr_t data = reinterpret_cast<uintptr_t>(cmd.UserCallbackData);
      // The marker is a fixed value in the callback's place; it is compared here, not called.
      if (cmd.UserCallback == reinterpret_cast<ImDrawCallback>(DRAWMARKER_Brightness))
        out.push_back("brightness " + std::to_string(data));
      else if (cmd.UserCallback == reinterpret_cast<ImDrawCallback>(DRAWMARKER_Highlight))
        out.push_back("highlight " + std::to_string(data));
      else if (!cmd.UserCallback && cmd.TextureId != nullptr && cmd.ElemCount > 0) {
        // The first index of the command, shifted by the command's own vertex offset, leads to the
        // image's first corner.
        const ImDrawVert& v = list->VtxBuffer[int(list->IdxBuffer[int(cmd.IdxOffset)]) + int(cmd.VtxOffset)];
        out.push_back("image " + std::to_string(v.col >> IM_COL32_A_SHIFT));
      }
    }
  }
  return out;
}

// Draws the Preview's picture directly, without a scene frame around it. frame() therefore
// supplies what the drawing reads from the scene: a current timestamp and a layout rectangle, here
// the whole display. The rig, camera and photo are borrowed and have to outlive it.
struct previewwindow {
  rig& r;
  scene_t scene;
  tl::gridcamera_t* camera;
  tl::gridphoto_t* photo;
  bool drawn = false;
  tl::rect_t image;
  previewwindow(rig& rr, tl::gridcamera_t* c, tl::gridphoto_t* p) : r(rr), camera(c), photo(p) {
    scene_init(scene, r.binding());
    tl::rect_init(image);
  }
  ~previewwindow() { scene_term(scene); }
  void frame() {
    r.frame([this] {
      scene.frame_timestamp = tl::time_counter();
      tl::rect_set(scene.layout.ssrect, 0, 0, float(r.input.width), float(r.input.height));
      tl::rect_t display;
      tl::rect_set(display, 0, 0, float(r.input.width), float(r.input.height));
      drawn = scene_drawpreview_photo(scene, r.options, scene.layout, display, camera, photo, image);
    });
  }
};

TEST(ScenePreview, HighlightsAroundThePhotoAndTheOverlaysOpacity) {
  rig r(400, 300);
  liveview lv(r);
  tl::gridphoto_t* p = loaded_photo(r, lv, "ph");
  r.options.showHighlights = true;
  r.options.liveviewOpacity = 0.5f;
  // Both quick loupes are off so that no further image joins the list of commands compared below.
  r.options.showLiveviewQuickLoupe = false;
  r.options.showQuickLoupe = false;
  previewwindow w(r, lv.camera, p);
  // In review the photo stands alone. The same window is drawn again with the flag cleared, and
  // the live view's three commands follow the photo's.
  w.scene.in_review = true;
  w.frame();
  ASSERT_TRUE(w.drawn);
  EXPECT_EQ(commands(r), (std::vector<std::string>{"highlight 1", "image 255", "highlight 0"})) << "in review";
  w.scene.in_review = false;
  w.frame();
  // Half opacity is 0.5 x 255 = 127.5, which arrives as an alpha of 128. The highlight is switched
  // off before the live view starts, so it marks the photo only.
  EXPECT_EQ(commands(r), (std::vector<std::string>{"highlight 1", "image 255", "highlight 0", "brightness 255",
                                                   "image 128", "brightness 255"}))
      << "the live view laid over the photo at half opacity";
}

// The textures the last frame drew, in order.
std::vector<const void*> textures_drawn(rig& r) {
  // The texture ids are kept as plain addresses, so a test can compare them with the address of a
  // photo's texture.
  std::vector<const void*> out;
  const ImDrawData* d = r.drawn();
  for (int l = 0; d && l < d->CmdListsCount; ++l)
    for (const ImDrawCmd& cmd : d->CmdLists[l]->CmdBuffer)
      if (!cmd.UserCallback && cmd.TextureId != nullptr && cmd.ElemCount > 0) out.push_back(cmd.TextureId);
  return out;
}

// A Cameras cell draws its camera's photo through the Preview's drawing; the
// background image is the Preview window's alone.
TEST(ScenePreview, TheBackgroundBelongsToThePreviewAloneNotToACamerasCell) {
  rig r(400, 300);
  liveview lv(r);
  // With the live view off and the quick loupe off, the photo or the background is the one image
  // left to find.
  lv.camera->camera.liveview.is_enabled = false;
  tl::gridphoto_t* p = loaded_photo(r, lv, "own");
  r.options.showQuickLoupe = false;
  r.options.enableBackground = true;
  previewwindow w(r, lv.camera, p);
  tl::filename_t file;
  tl::filename_init(file);
  tl::filename_set(file, tl::string_make("/nowhere/background.jpg"));
  scene_setbackground(w.scene, file);
  tl::filename_term(file);
  ASSERT_NE(w.scene.background, nullptr);
  // The path names no real picture, so the background's level 0 is filled by hand and then marked
  // as loaded, as a finished load would leave it.
  ASSERT_TRUE(gputexture_load(w.scene.background->textures[0], guitest::pin_image(64, 48)));
  w.scene.background->loaded |= 1u;
  const void* photo_texture = &gputracker_get_photo(gpu_tracker(r.dev.gpu), p)->textures[0];
  const void* background_texture = &w.scene.background->textures[0];

  w.frame();  // a Cameras cell's drawing
  ASSERT_TRUE(w.drawn);
  EXPECT_EQ(textures_drawn(r), std::vector<const void*>{photo_texture});
  r.frame([&] {
    // This frame bypasses previewwindow::frame(), so the timestamp and the rectangle have to be
    // set here again.
    w.scene.frame_timestamp = tl::time_counter();
    tl::rect_set(w.scene.layout.ssrect, 0, 0, 400, 300);
    scene_drawpreview(w.scene, r.options, w.scene.layout, lv.camera, p);
  });
  EXPECT_EQ(textures_drawn(r), std::vector<const void*>{background_texture}) << "the Preview shows the background";
  tl::gfx_frame();
}

TEST(ScenePreview, TheGridIsDrawnOnceOverAnUnzoomedLiveView) {
  const ImU32 magenta = IM_COL32(255, 0, 255, 255);
  // Draws one frame in a fresh rig and returns the number of vertices in the grid's colour.
  // Nothing carries over between the combinations, so the counts can be compared directly.
  auto grid_vertices = [&](bool liveview_on, bool zoomed) {
    rig r(400, 300);
    liveview lv(r);
    lv.camera->camera.liveview.is_enabled = liveview_on;
    lv.camera->camera.liveview.is_zoom_enabled = zoomed;
    // While zoomed the region covers just a part of the 6000 x 4000 sensor.
    tl::rect_set(lv.camera->camera.liveview.sensor_region, zoomed ? 2000.0f : 0.0f, 0, zoomed ? 4000.0f : 6000.0f,
                 zoomed ? 2000.0f : 4000.0f);
    tl::gridphoto_t* p = loaded_photo(r, lv, "grid");
    r.options.showGrid = true;
    r.options.gridColour = tl::rgba_make(1, 0, 1, 1);
    r.options.gridRows = r.options.gridColumns = 3;
    r.options.showQuickLoupe = r.options.showLiveviewQuickLoupe = false;
    previewwindow w(r, lv.camera, p);
    w.frame();
    EXPECT_TRUE(w.drawn);
    return r.vertices_of(magenta);
  };
  const int alone = grid_vertices(false, false);
  // Without this check three frames with no grid would agree at 0 and the test would pass.
  ASSERT_GT(alone, 0);
  // An equal count means a single grid: drawing one for the photo and another for the live view
  // would give about twice as many vertices.
  EXPECT_EQ(grid_vertices(true, false), alone) << "the live view's grid only";
  EXPECT_EQ(grid_vertices(true, true), alone) << "the photo's grid only while zoomed";
}

TEST(ScenePreview, OverlayDragsUseThePicturesOrientation) {
  struct case_t {
    const char* name;
    bool flip;
    int dx, dy;
    int x, y;
  } cases[] = {
      // A 400 x 300 photo over 400 x 300: 15 sensor pixels per screen pixel.
      {"right", false, 20, 0, 300, 0},
      {"right, the live view mirrored", true, 20, 0, 300, 0},
      {"down", false, 0, 20, 0, 266},
  };
  // The drag starts at the middle of the display, over the AF area. Right gives 20 x 6000 / 400 =
  // 300; down gives 20 x 4000 / 300 = 266.7, sent as 266. Mirroring leaves the sign alone here,
  // because the drag is read in the photo's orientation, whereas the Live View window's own
  // picture turns it round.
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    rig r(400, 300);
    liveview lv(r);
    tl::gridphoto_t* p = loaded_photo(r, lv, "drag");
    r.options.displayFlip = c.flip;
    previewwindow w(r, lv.camera, p);
    w.frame();
    ASSERT_TRUE(w.drawn);
    r.mouse(200, 150, false);
    w.frame();
    r.mouse(200, 150, true);
    w.frame();
    r.mouse(200 + c.dx / 2, 150 + c.dy / 2, true);
    w.frame();
    r.mouse(200 + c.dx, 150 + c.dy, true);
    w.frame();
    r.mouse(200 + c.dx, 150 + c.dy, false);
    w.frame();
    const auto moves = lv.moves();
    // The intermediate move must not produce a request of its own: the whole drag is sent once.
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].x, c.x);
    EXPECT_EQ(moves[0].y, c.y);
    EXPECT_EQ(moves[0].selection, "Single");
  }
}

}  // namespace
