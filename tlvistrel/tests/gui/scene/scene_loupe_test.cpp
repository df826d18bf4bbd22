// The Loupe window: its scale by buttons, wheel, middle click and right
// drag, a pan, one photo pixel a screen pixel at 100 %, and nothing drawn
// while the full-size level loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "gui/gpu/gpuphoto.h"
#include "gui/gpu/gputexture.h"
#include "gui/scene/scene.h"
#include "imgui.h"
#include "scenetest.h"
#include "tl/image/cachedimage.h"

namespace {

using scenetest::liveview;
using scenetest::loaded_photo;
using scenetest::rig;

// Draws a scene's first loupe straight onto a 600 x 400 display and reads back its scale, centre
// and vertices. A test puts a photo into the rig, wraps both in this harness, then alternates
// mouse input with frames, since input takes effect in the frame run after it. The harness borrows
// the rig and the photo, so both have to outlive it. The first frame also measures fh, from which
// the click positions are worked out; until then fh is 0 and plus(), minus() and picture() give
// wrong places.
struct loupewindow {
  rig& r;
  scene_t scene;
  tl::gridphoto_t* photo;
  float fh = 0;
  loupewindow(rig& rr, tl::gridphoto_t* p) : r(rr), photo(p) { scene_init(scene, r.binding()); }
  ~loupewindow() { scene_term(scene); }
  sceneloupe_t& loupe() { return scene.loupes[0]; }
  void frame() {
    r.frame([this] {
      fh = ImGui::GetFrameHeight();
      scene_drawloupe(scene, r.options, scene.layout, loupe(), photo);
    });
  }
  // The "+" and "-" buttons under the slider, and the picture's middle.
  ImVec2 plus() const {
    // With fh at 22 and a height of 400, 400 - 26 - 44 - 8 leaves a slider of 322 pixels. "+" is
    // then centred at y 22 + 4 + 322 + 4 + 11 = 363, and "-" 26 pixels lower at 389.
    const float slider = float(r.input.height) - (fh + 4) - 2 * fh - 8;
    return ImVec2(fh / 2, fh + 4 + slider + 4 + fh / 2);
  }
  ImVec2 minus() const { return ImVec2(plus().x, plus().y + fh + 4); }
  ImVec2 picture() const { return ImVec2((fh + 8 + float(r.input.width)) / 2, float(r.input.height) / 2 + fh / 2); }
  void click(ImVec2 at, int button) {
    r.input.mouseX = int(at.x);
    r.input.mouseY = int(at.y);
    // Hover, press and release get a frame apiece, so the button goes down with the pointer
    // already over its target.
    frame();
    r.input.mouseDown[button] = true;
    frame();
    r.input.mouseDown[button] = false;
    frame();
  }
};

TEST(SceneLoupe, ButtonsWheelMiddleClickAndRightDragSetTheScale) {
  struct case_t {
    const char* name;
    int start;
    uint32_t photo_width, photo_height;
    std::function<void(loupewindow&)> act;
    int scale;
  } cases[] = {
      {"+ from 100", 100, 3000, 2000, [](loupewindow& w) { w.click(w.plus(), 0); }, 150},
      {"- from 100", 100, 3000, 2000, [](loupewindow& w) { w.click(w.minus(), 0); }, 90},
      {"- at 20", 20, 3000, 2000, [](loupewindow& w) { w.click(w.minus(), 0); }, 20},
      {"+ at 400", 400, 3000, 2000, [](loupewindow& w) { w.click(w.plus(), 0); }, 400},
      // The picture's 570 x 374 pixels need 114 % to stay inside 500 x 400.
      {"- raised by the clamp on a small photo", 100, 500, 400, [](loupewindow& w) { w.click(w.minus(), 0); }, 114},
      {"middle click", 250, 3000, 2000, [](loupewindow& w) { w.click(w.picture(), 2); }, 100},
      {"wheel up", 100, 3000, 2000,
       [](loupewindow& w) {
         w.r.input.mouseX = int(w.picture().x);
         w.r.input.mouseY = int(w.picture().y);
         w.frame();
         w.r.input.mouseWheel = 1.0f;
         w.frame();
       },
       110},
      {"right drag down", 100, 3000, 2000,
       [](loupewindow& w) {
         const ImVec2 at = w.picture();
         w.r.input.mouseX = int(at.x);
         w.r.input.mouseY = int(at.y);
         w.frame();
         w.r.input.mouseDown[1] = true;
         w.frame();
         // The two moves of 10 pixels compound: 100 x 1.1 x 1.1 is the expected 121, where adding
         // 10 twice would give 120.
         w.r.input.mouseY = int(at.y) + 10;
         w.frame();
         w.r.input.mouseY = int(at.y) + 20;
         w.frame();
         w.r.input.mouseDown[1] = false;
         w.frame();
       },
       121},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    rig r(600, 400);
    liveview lv(r);
    tl::gridphoto_t* p = loaded_photo(r, lv, "loupe", c.photo_width, c.photo_height);
    loupewindow w(r, p);
    // Set ahead of the first frame, so the action starts from this percentage and not from the
    // loupe's default.
    w.loupe().scale = c.start;
    w.frame();
    c.act(w);
    w.frame();
    EXPECT_EQ(w.loupe().scale, c.scale);
    EXPECT_EQ(w.loupe().photo, p);
  }
}

TEST(SceneLoupe, APanMovesTheCentreByTheStoredSize) {
  rig r(600, 400);
  liveview lv(r);
  tl::gridphoto_t* p = loaded_photo(r, lv, "pan", 4000, 3000);
  r.options.applyPhotoRotation = true;
  loupewindow w(r, p);
  w.frame();
  const ImVec2 at = w.picture();
  r.mouse(int(at.x), int(at.y), false);
  w.frame();
  r.mouse(int(at.x), int(at.y), true);
  w.frame();
  r.mouse(int(at.x) + 20, int(at.y), true);
  w.frame();
  r.mouse(int(at.x) + 40, int(at.y) + 30, true);
  w.frame();
  r.mouse(int(at.x) + 40, int(at.y) + 30, false);
  w.frame();
  // Past the drag threshold in the first move: both moves count, at 100 %.
  EXPECT_FLOAT_EQ(w.loupe().centre_x, 0.5f - 40.0f / 4000.0f);
  // The picture follows the mouse, so the centre goes the other way. 40 / 4000 and 30 / 3000 each
  // take 0.01 off, leaving 0.49 on both axes.
  EXPECT_FLOAT_EQ(w.loupe().centre_y, 0.5f - 30.0f / 3000.0f);
}

// The Loupe's 100 % is the camera's pixels: a 24 MP photo, its level 0 as
// big as the display keeps it, draws one photo pixel per screen pixel.
TEST(SceneLoupe, AtHundredPercentOneScreenPixelIsOnePhotoPixel) {
  rig r(600, 400);
  liveview lv(r);
  uint32_t w0 = 0, h0 = 0;
  // The texture's size depends on the device's largest texture, so w0 x h0 can be smaller than the
  // photo. The photo record keeps 6000 x 4000, the size that 100 % refers to.
  tl::cachedimage_level0_size(6000, 4000, gpu_tracker(r.dev.gpu).max_texture_size, w0, h0);
  tl::gridphoto_t* p = lv.fx.photo("24mp", lv.camera, tl::PHOTOLOCATION_LocalDisk, true);
  p->photo.width = 6000;
  p->photo.height = 4000;
  gpuphoto_t* gp = gputracker_get_photo(gpu_tracker(r.dev.gpu), p);
  ASSERT_TRUE(gp && gputexture_load(gp->textures[0], guitest::pin_image(w0, h0)));
  // Bit 0 marks level 0 as present; the texture was filled by hand, so the mark is set by hand
  // too.
  gp->loaded |= 1u;
  loupewindow w(r, p);
  w.loupe().scale = 100;
  w.frame();
  w.frame();
  // The picture's quad: screen pixels across against texture coordinates across.
  const ImTextureID id = gputexture_to_ImTextureID(&gp->textures[0]);
  // The bounds start inside out, so the first matching vertex sets both ends. If none matches, x1
  // stays below x0 and the assertion after the loop fails before the division.
  float x0 = 1e9f, x1 = -1e9f, u0 = 1e9f, u1 = -1e9f;
  const ImDrawData* d = r.drawn();
  for (int l = 0; d && l < d->CmdListsCount; ++l) {
    const ImDrawList* list = d->CmdLists[l];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback || cmd.TextureId != id) continue;
      for (unsigned i = 0; i < cmd.ElemCount; ++i) {
        // An index counts from its command's VtxOffset, not from the start of the list's vertex
        // buffer.
        const ImDrawVert& v = list->VtxBuffer[int(list->IdxBuffer[int(cmd.IdxOffset + i)]) + int(cmd.VtxOffset)];
        x0 = std::min(x0, v.pos.x), x1 = std::max(x1, v.pos.x);
        u0 = std::min(u0, v.uv.x), u1 = std::max(u1, v.uv.x);
      }
    }
  }
  ASSERT_GT(x1, x0) << "the picture is drawn";
  // Multiplying by 6000 and not by w0 keeps the check independent of the texture's size. A picture
  // 570 pixels wide should span 570 / 6000 = 0.095 of the texture.
  EXPECT_NEAR((u1 - u0) * 6000.0f / (x1 - x0), 1.0f, 1e-3f)
      << "photo pixels per screen pixel; level 0 " << w0 << "x" << h0;
}

TEST(SceneLoupe, NothingWhileTheFullSizeLevelLoads) {
  rig r(600, 400);
  liveview lv(r);
  tl::gridphoto_t* p = lv.fx.photo("loading", lv.camera, tl::PHOTOLOCATION_LocalDisk, true);
  p->photo.width = 4000;
  p->photo.height = 3000;
  loupewindow w(r, p);
  // An empty frame gives the vertex count of the rig alone, the baseline for the loupe's frame.
  r.frame([] {});
  const int bare = r.drawn()->TotalVtxCount;
  w.frame();
  EXPECT_EQ(r.drawn()->TotalVtxCount, bare) << "no header, no slider, no picture";
  // The loupe does not take the photo on until it can be drawn.
  EXPECT_EQ(w.loupe().photo, nullptr);
}

}  // namespace
