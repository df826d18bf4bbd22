// Display geometry: the self-check's hand-worked vectors, the rules' worked
// examples, zero sizes, and the drawing helpers' output.
#include <gtest/gtest.h>

#include <cmath>

#include "gui/scene/scenecheck.h"
#include "gui/scene/scenegeometry.h"
#include "guitest.h"
#include "imgui.h"
#include "tltest.h"

namespace {

// Checks the display geometry against tables and worked numbers, then the ImGui drawing helpers by
// the vertices and commands they leave in a draw list. The geometry tests are plain arithmetic on
// surfaces and rectangles and need no device. The drawing tests share a fixture that owns a device
// and a view, run a helper inside a frame and look at what the window's draw list gained.
// Rectangles go through same(), which prints both sides on a mismatch.
testing::AssertionResult same(const tl::rect_t& got, const tl::rect_t& want) {
  if (tl::rect_eq(got, want)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "(" << got.left << ", " << got.top << ", " << got.right << ", " << got.bottom
                                     << ") != (" << want.left << ", " << want.top << ", " << want.right << ", "
                                     << want.bottom << ")";
}

TEST(SceneGeometry, TheSelfCheckVectors) {
  int row = 0;
  for (const auto& p : scenecheck_surfacerect) {
    tl::rect_t r;
    rect_set(r, p.surface);
    EXPECT_TRUE(same(r, p.rect)) << "surface rect row " << ++row;
  }
  row = 0;
  for (const auto& p : scenecheck_imagegeometry) {
    tl::rect_t ss, uv;
    compute_image_geometry(p.surface, p.image_lsrect, p.display_ssrect, ss, uv);
    // Raised once ahead of the two checks, so that both messages name the same row, counted from
    // 1.
    ++row;
    EXPECT_TRUE(same(ss, p.image_ssrect)) << "image geometry row " << row;
    EXPECT_TRUE(same(uv, p.image_uvrect)) << "image geometry row " << row;
  }
  row = 0;
  for (const auto& p : scenecheck_clamploupe)
    EXPECT_EQ(clamp_loupe_scale(p.surface, p.loupe_ssrect, p.scale, true), p.clamped_scale) << "clamp row " << ++row;
  row = 0;
  for (const auto& p : scenecheck_projectloupe) {
    tl::rect_t ss;
    project_loupe_uvrect(p.surface, p.image_ssrect, p.loupe_uvrect, ss);
    EXPECT_TRUE(same(ss, p.loupe_ssrect)) << "project row " << ++row;
  }
  row = 0;
  for (const auto& p : scenecheck_computeloupe) {
    tl::rect_t uv;
    compute_loupe_uvrect(p.surface, p.loupe_ssrect, p.centre_x, p.centre_y, p.scale, uv);
    EXPECT_TRUE(same(uv, p.loupe_uvrect)) << "compute row " << ++row;
  }
}

// A photo smaller than a quarter of the loupe: the largest scale stands,
// every frame, without an assertion, and the loupe shows the whole photo.
TEST(SceneGeometry, APhotoTooSmallForTheLoupeKeepsTheLargestScale) {
  // At scale 400 the photo covers 240 by 160, still less than the 400 by 300 area both ways, so
  // the loupe is larger than the photo at any scale it can have.
  tl::surface_t s;
  tl::surface_set(s, 60, 40, tl::PIXELFORMAT_RGB_888, tl::ORIENTATION_None);
  const tl::rect_t area = tl::rect_make(0, 0, 400, 300);
  for (int scale : {20, 100, 400}) {
    const int clamped = clamp_loupe_scale(s, area, scale, true);
    EXPECT_EQ(clamped, LOUPE_SCALE_MAX) << scale;
    tl::rect_t uv;
    // Takes the clamped scale, as the clamp's result is what has to give a rectangle inside the
    // texture's 0 to 1 range.
    compute_loupe_uvrect(s, area, 0.5f, 0.5f, clamped, uv);
    EXPECT_TRUE(tl::rect_contains(tl::rect_make(0, 0, 1, 1), uv));
  }
}

// The filter is a part of the test's name, matched without regard to case: "loupe" finds
// SceneClampLoupeScale. A filter that matches nothing prints nothing and still returns 0.
TEST(SceneGeometry, RunTestsFilters) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(run_tests("loupe"), 0);
  const std::string loupe = testing::internal::GetCapturedStdout();
  EXPECT_EQ(loupe, "passed: SceneClampLoupeScale\npassed: SceneProjectLoupeUVRect\npassed: SceneComputeLoupeUVRect\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(run_tests("nothing matches"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Steps are 10 below 100 and 50 above it, and they land on round values: 95 goes up to 100, 100 to
// 150, while 120 comes down to 100 and not to 70. The ends hold, 400 going up and 20 going down.
// The pointer type picks the one-argument clamp_loupe_scale from its overloads.
TEST(SceneGeometry, LoupeScaleSteps) {
  struct case_t {
    int (*fn)(int);
    int in, out;
  } cases[] = {
      {incr_loupe_scale, 95, 100},   {incr_loupe_scale, 100, 150},  {incr_loupe_scale, 150, 200},
      {incr_loupe_scale, 25, 30},    {incr_loupe_scale, 380, 400},  {incr_loupe_scale, 400, 400},
      {decr_loupe_scale, 100, 90},   {decr_loupe_scale, 101, 100},  {decr_loupe_scale, 120, 100},
      {decr_loupe_scale, 150, 100},  {decr_loupe_scale, 95, 90},    {decr_loupe_scale, 25, 20},
      {decr_loupe_scale, 20, 20},    {clamp_loupe_scale, 100, 100}, {clamp_loupe_scale, 400, 400},
      {clamp_loupe_scale, 401, 400}, {clamp_loupe_scale, 20, 20},   {clamp_loupe_scale, 19, 20},
  };
  for (const case_t& c : cases) EXPECT_EQ(c.fn(c.in), c.out) << c.in;
  // A drag of 10 and one wheel notch both take 100 to 110. A wheel value that is not a number
  // leaves the scale alone. 1e30 does not fit an int, and converting it would be undefined, so it
  // has to be limited first; it ends at 400.
  EXPECT_EQ(drag_loupe_scale(100, 10), 110);
  EXPECT_EQ(wheel_loupe_scale(100, 1), 110);
  EXPECT_EQ(wheel_loupe_scale(100, std::nanf("")), 100);
  EXPECT_EQ(drag_loupe_scale(100, 1e30f), 400);
}

TEST(SceneGeometry, WorkedExamplesAndZeroSizes) {
  tl::surface_t s;
  tl::surface_set(s, 400, 300, tl::PIXELFORMAT_RGBA_8888, tl::ORIENTATION_Rotate90);
  tl::rect_t r;
  rect_set(r, s);
  // The rectangle is that of the stored pixels: the quarter turn does not swap 400 and 300.
  EXPECT_TRUE(same(r, tl::rect_make(0, 0, 400, 300)));
  EXPECT_EQ(compute_image_scale(s, tl::rect_make(0, 0, 150, 10)), 50);  // the height of a turned image
  tl::surface_t zero;
  tl::surface_set(zero, 0, 0, tl::PIXELFORMAT_RGBA_8888, tl::ORIENTATION_None);
  // An image without pixels has scale 0, where a plain division by its size would divide by zero.
  EXPECT_EQ(compute_image_scale(zero, tl::rect_make(0, 0, 150, 10)), 0);
  tl::rect_t ss, uv;
  compute_image_geometry(zero, tl::rect_make(0, 0, 0, 0), tl::rect_make(0, 0, 100, 50), ss, uv);
  // An empty image becomes an empty rectangle at the display's centre: half of 100 by 50 is (50,
  // 25).
  EXPECT_TRUE(same(ss, tl::rect_make(50, 25, 50, 25)));
  compute_image_geometry(s, tl::rect_make(0, 0, 400, 300), tl::rect_make(10, 10, 10, 10), ss, uv);
  // An empty display area collapses the image onto its own point, even though the image has a
  // size.
  EXPECT_TRUE(same(ss, tl::rect_make(10, 10, 10, 10)));
  // With no pixels to measure against, the loupe takes the whole texture.
  compute_loupe_uvrect(zero, tl::rect_make(0, 0, 100, 100), 0.5f, 0.5f, 100, uv);
  EXPECT_TRUE(same(uv, tl::rect_make(0, 0, 1, 1)));
  // An empty photo sets no limit of its own, so 50 stands; on a real photo a scale of 0 is raised
  // to 20.
  EXPECT_EQ(clamp_loupe_scale(zero, tl::rect_make(0, 0, 100, 100), 50, true), 50);
  EXPECT_EQ(clamp_loupe_scale(s, tl::rect_make(0, 0, 100, 100), 0, true), 20);
  // A displacement on the screen in the stored image's axes.
  struct dir_t {
    tl::orientation_t o;
    float x, y;
  } dirs[] = {
      {tl::ORIENTATION_None, 1, 2},      {tl::ORIENTATION_Rotate270, -2, 1}, {tl::ORIENTATION_Rotate180, -1, -2},
      {tl::ORIENTATION_Rotate90, 2, -1}, {tl::ORIENTATION_FlipY, 1, -2},     {tl::ORIENTATION_InverseTranspose, -2, -1},
      {tl::ORIENTATION_FlipX, -1, 2},    {tl::ORIENTATION_Transpose, 2, 1},  {tl::ORIENTATION_Unknown, 1, 2}};
  // The displacement (1, 2) has two different lengths, so the eight orientations give eight
  // different answers and a swapped axis or a wrong sign shows. Rotate90, for one, turns it into
  // (2, -1). Unknown acts as None.
  for (const dir_t& d : dirs) {
    const ImVec2 v = apply_orientation(ImVec2(1, 2), d.o);
    EXPECT_EQ(v.x, d.x) << tl::string_cstr(tl::orientation_to_str(d.o));
    EXPECT_EQ(v.y, d.y) << tl::string_cstr(tl::orientation_to_str(d.o));
  }
}

// The view is built from the device's gpu, so dev must stay declared before v: members are built
// in that order and destroyed in reverse.
struct SceneDrawing : testing::Test {
  guitest::device dev;
  guitest::view v{dev.gpu};
  // The vertices the last window's draw list got from the helper.
  template <typename F>
  std::vector<ImDrawVert> drawn(F helper) {
    std::vector<ImDrawVert> out;
    guitest::frame(v, 400, 300, [&] {
      ImDrawList* list = ImGui::GetWindowDrawList();
      // The window may have put vertices of its own, such as its background, in the list already;
      // counting from here leaves them out.
      const int before = list->VtxBuffer.Size;
      helper();
      // Copied out because the list's buffer belongs to ImGui, which reuses it for later frames.
      for (int i = before; i < list->VtxBuffer.Size; ++i) out.push_back(list->VtxBuffer[i]);
    });
    return out;
  }
};

TEST_F(SceneDrawing, ImageCornersFollowTheOrientation) {
  // Texture corners at the screen's top-left, top-right, bottom-right, bottom-left.
  enum { TL, TR, BR, BL };
  // In the order of the enum, so that a corner's name indexes its texture coordinates. For
  // Rotate90 the screen's top-left is BL, which is (0, 1).
  const ImVec2 uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  struct case_t {
    tl::orientation_t o;
    int corners[4];
  } cases[] = {
      {tl::ORIENTATION_None, {TL, TR, BR, BL}},      {tl::ORIENTATION_Rotate270, {TR, BR, BL, TL}},
      {tl::ORIENTATION_Rotate180, {BR, BL, TL, TR}}, {tl::ORIENTATION_Rotate90, {BL, TL, TR, BR}},
      {tl::ORIENTATION_FlipY, {BL, BR, TR, TL}},     {tl::ORIENTATION_InverseTranspose, {BR, TR, TL, BL}},
      {tl::ORIENTATION_FlipX, {TR, TL, BL, BR}},     {tl::ORIENTATION_Transpose, {TL, BL, BR, TR}},
  };
  for (const case_t& c : cases) {
    const std::vector<ImDrawVert> vx = drawn([&] {
      ImGui_draw_image(nullptr, tl::rect_make(10, 20, 110, 70), tl::rect_make(0, 0, 1, 1), c.o, colour_white);
    });
    // One quad. The loop below indexes four vertices, so any other count has to end the test here.
    ASSERT_EQ(vx.size(), 4u);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(vx[k].uv.x, uv[c.corners[k]].x) << tl::string_cstr(tl::orientation_to_str(c.o)) << " corner " << k;
      EXPECT_EQ(vx[k].uv.y, uv[c.corners[k]].y) << tl::string_cstr(tl::orientation_to_str(c.o)) << " corner " << k;
    }
  }
}

TEST_F(SceneDrawing, GridLinesAndMarkers) {
  int lines = 0;
  guitest::frame(v, 400, 300, [&] {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const int before = list->VtxBuffer.Size;
    // One row and three columns: no horizontal line inside, and two vertical ones at a third and
    // two thirds of the width.
    ImGui_draw_grid(tl::rect_make(0, 0, 100, 100), colour_white, 1.0f, 1, 3);
    // The outline (a closed path) then two vertical lines of 4 vertices each, at 33 and 66 (ImGui
    // draws a line through pixel centres, +0.5). The line's centre is the mean of its vertices; the
    // fringe's width comes from ImGui's reciprocal square root, whose low bits differ between
    // processors, so only the centre is compared, well clear of that.
    const int after = list->VtxBuffer.Size;
    lines = after - before;
    // Counts back from the end, which relies on the two vertical lines being the last thing the
    // grid draws. This v is a vertex pointer and hides the fixture's view.
    const ImDrawVert* v = list->VtxBuffer.Data + after - 8;
    const auto centre_x = [](const ImDrawVert* q) { return (q[0].pos.x + q[1].pos.x + q[2].pos.x + q[3].pos.x) / 4; };
    EXPECT_NEAR(centre_x(v), 33.5f, 0.25f);
    EXPECT_NEAR(centre_x(v + 4), 66.5f, 0.25f);
    ImGui_set_brightness(1.0f);
    // AddCallback opens a new command after its own, so the last command is that empty one and the
    // marker sits second from the end.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(list->CmdBuffer.back().UserCallbackData), 0u);
    const ImDrawCmd& b1 = list->CmdBuffer[list->CmdBuffer.Size - 2];
    // The callback field holds a marker's number and not a function's address, so a renderer has
    // to recognise it before it calls anything.
    EXPECT_EQ(reinterpret_cast<intptr_t>(b1.UserCallback), DRAWMARKER_Brightness);
    // Brightness travels in the data pointer as 0 to 255: 1.0 gives 255, and 0.5 gives 127.5, cut
    // to 127.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b1.UserCallbackData), 255u);
    ImGui_set_brightness(0.5f);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(list->CmdBuffer[list->CmdBuffer.Size - 2].UserCallbackData), 127u);
  });
  // The two lines account for 8 vertices; more than that shows that the outline was drawn too.
  EXPECT_GT(lines, 8);
}

}  // namespace
