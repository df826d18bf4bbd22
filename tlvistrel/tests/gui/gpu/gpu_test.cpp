// The GPU device, views and ImGui renderer on the recording backend.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "appenums.h"
#include "gui/gpu/gpu.h"
#include "gui/scene/scenegeometry.h"
#include "guitest.h"
#include "imgui.h"
#include "tl/core/config.h"
#include "tltest.h"

namespace {

// Runs the device, its views and the ImGui renderer on a backend that records draws, then checks
// the records, the return values and the device's own fields. A device object comes first and
// views are made on it; the views are counted, and when the last one goes the backend is shut
// down. Settings such as the font folder or buffer sizes must therefore be in place before the
// first view. Frames run a callback that fills ImGui windows, and the recorded draws are read
// before the next frame replaces them.
TEST(GpuViews, IdsAreTheLowestFreeAndAtMost32) {
  guitest::device dev;
  std::vector<std::unique_ptr<guitest::view>> views;
  views.emplace_back(new guitest::view(dev.gpu));
  views.emplace_back(new guitest::view(dev.gpu));
  EXPECT_EQ(views[0]->v.view_id, 0);
  EXPECT_EQ(views[1]->v.view_id, 1);
  EXPECT_TRUE(views[0]->v.primary);
  // Closing the first leaves the others drawing; a third takes id 0.
  views.erase(views.begin());
  views.emplace_back(new guitest::view(dev.gpu));
  EXPECT_EQ(views.back()->v.view_id, 0);
  // The erase moved the second view to index 0, and it keeps id 1: ids do not follow the order in
  // the vector.
  EXPECT_EQ(views[0]->v.view_id, 1);
  while (views.size() < 32) views.emplace_back(new guitest::view(dev.gpu));
  views.emplace_back(new guitest::view(dev.gpu));
  // All 32 ids are taken, so this view gets -1 and is not valid.
  EXPECT_EQ(views.back()->v.view_id, -1);
  EXPECT_FALSE(gpuview_is_valid(views.back()->v));
  // The refused view holds a reference too: 32 + 1 = 33. It must give it back when it goes, or the
  // count below would not reach 0.
  EXPECT_EQ(dev.gpu.ref_count, 33);
  views.clear();
  EXPECT_EQ(dev.gpu.ref_count, 0);
  EXPECT_EQ(dev.gpu.views, 0u);
  EXPECT_FALSE(tl::gfx_is_initialised());
}

TEST(GpuViews, DevicesWithoutMultiwindowCapsOrProgram) {
  // Each row after the first takes one ability away. Without multiwindow or without caps the
  // second view is refused with -1; without caps the texture size also falls back to 4096. Without
  // the program both views get their ids, but nothing is drawn.
  struct case_t {
    const char* name;
    bool caps, multiwindow, program;
    int second_id;
    uint32_t max_size;
    bool draws;
  } cases[] = {
      {"full", true, true, true, 1, 16384, true},
      {"one window", true, false, true, -1, 16384, true},
      {"no caps", false, true, true, -1, 4096, true},
      {"no program", true, true, false, 1, 16384, false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    tl::gfxinit_t init = guitest::recording_init();
    init.recording_caps = c.caps;
    init.recording_multiwindow = c.multiwindow;
    init.recording_program = c.program;
    guitest::device dev(init);
    tltest::expect_asserts quiet;  // the caps-less device reports its missing caps
    guitest::view a(dev.gpu), b(dev.gpu);
    EXPECT_EQ(b.v.view_id, c.second_id);
    EXPECT_EQ(gpu_max_texture_size(dev.gpu), c.max_size);
    // The first view is the one drawn to, as it has to work even where the second was refused.
    guitest::frame(a, 200, 100, [] { ImGui::Text("hello"); });
    EXPECT_EQ(tl::gfx_recorded_num_draws() > 0, c.draws);
  }
}

// A photo level the display keeps is the camera's own pixels up to the
// device's largest texture, and the camera thread builds each pyramid to the
// same size.
TEST(GpuViews, PhotoLevelsReachTheDevicesLargestTexture) {
  guitest::device dev;
  guitest::view a(dev.gpu);
  // Three places must agree on this number: the tracker, the device and the default of the
  // tlimage.max_texture_size setting, which is compared as text.
  const uint32_t kept = gpu_tracker(dev.gpu).max_texture_size;
  EXPECT_EQ(kept, gpu_max_texture_size(dev.gpu));
  EXPECT_GE(kept, 6000u) << "a 24 MP photo keeps its width";
  tl::config_t setting;
  tl::config_init(setting);
  ASSERT_TRUE(tl::config_resolve(setting, tl::string_make("tlimage.max_texture_size")));
  EXPECT_EQ(std::string(tl::string_cstr(tl::config_value(setting))), std::to_string(kept));
  tl::config_term(setting);
}

TEST(GpuViews, NoGlContextOffscreenLeavesTheViewsBlank) {
  tl::gfxinit_t init = guitest::recording_init();
  init.backend = tl::GFXBACKEND_GL33;
  guitest::device dev(init);
  // The capture has to start before the view is made, because making the view is what logs the
  // missing context.
  tltest::log_capture log;
  guitest::view a(dev.gpu);
  EXPECT_FALSE(gpuview_is_valid(a.v));
  EXPECT_TRUE(log.contains("no OpenGL 3.3 core context")) << QGuiApplication::platformName().toStdString();
  // Nothing is checked afterwards: the point is that a frame on a view that is not valid returns
  // normally.
  guitest::frame(a, 100, 100, [] { ImGui::Text("nothing"); });
}

// Vertices in a list: each Text glyph is a quad, so a long text is a long list.
void big_list(int vertices) {
  // A filled rectangle without rounding is 4 vertices and 6 indices, so 800 vertices become 200
  // rectangles and 1200 indices. A count that is no multiple of 4 is rounded down. The x position
  // wraps at 100 to keep the rectangles near the left edge.
  ImDrawList* list = ImGui::GetWindowDrawList();
  const int quads = vertices / 4;
  for (int i = 0; i < quads; ++i)
    list->AddRectFilled(ImVec2(float(i % 100), 0), ImVec2(float(i % 100) + 1, 1), 0xFFFFFFFF);
}

TEST(GpuRender, ListsBeforeTheFirstThatDoesNotFitAreDrawn) {
  tl::gfxinit_t init = guitest::recording_init();
  // Room for 2000 vertices of 20 bytes and 6000 indices of 2 bytes. The first list takes 800
  // vertices, the second asks for 4000 and ends the drawing, and the third's 40 would still have
  // fitted in the 1200 left.
  init.transient_vb_bytes = 20 * 2000;
  init.transient_ib_bytes = 2 * 6000;
  guitest::device dev(init);
  guitest::view a(dev.gpu);
  guitest::frame(a, 400, 300, [] {
    big_list(800);  // fits
    // The frame helper opened a window before the callback and closes one after it. This End
    // closes the helper's window, and the last Begin is left open for the helper to close.
    ImGui::End();
    ImGui::Begin("second", nullptr, ImGuiWindowFlags_NoSavedSettings);
    big_list(4000);  // does not
    ImGui::End();
    ImGui::Begin("third", nullptr, ImGuiWindowFlags_NoSavedSettings);
    big_list(40);  // would fit, but comes after
  });
  ASSERT_GT(tl::gfx_recorded_num_draws(), 0u);
  // A draw's base vertex plus one is the least the buffer must hold for it, so the largest over
  // all draws shows that none starts past the 2000 vertices of room.
  uint32_t vertices = 0;
  for (uint32_t i = 0; i < tl::gfx_recorded_num_draws(); ++i)
    vertices = std::max<uint32_t>(vertices, uint32_t(tl::gfx_recorded_draw(i)->base_vertex) + 1);
  EXPECT_LT(vertices, 2000u);
  // The next frame starts afresh.
  guitest::frame(a, 400, 300, [] { big_list(400); });
  EXPECT_GT(tl::gfx_recorded_num_draws(), 0u);
}

TEST(GpuRender, MarkersSetTheUniformForLaterDrawsAndListsUntilTheNextFrame) {
  guitest::device dev;
  guitest::view a(dev.gpu);
  gpuframe_t pulsing{};
  pulsing.pulse = 0.25f;
  guitest::frame(
      a, 400, 300,
      [] {
        ImDrawList* list = ImGui::GetWindowDrawList();
        list->AddRectFilled(ImVec2(0, 0), ImVec2(10, 10), 0xFFFFFFFF);
        ImGui_set_highlight(true);
        ImGui_set_brightness(0.5f);
        list->AddRectFilled(ImVec2(20, 0), ImVec2(30, 10), 0xFFFFFFFF);
        ImGui::End();
        // Without a background the window adds no rectangle of its own, so the frame's last draw
        // is the one added below. It sits in another list than the markers, which shows that their
        // values carry over from list to list.
        ImGui::Begin("later", nullptr, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground);
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(40, 40), ImVec2(50, 50), 0xFFFFFFFF);
      },
      &pulsing);
  // The recorded uniforms are indexed by the handle's number. Of the parameters, element 0 is the
  // pulse, 1 the highlight and 2 the brightness.
  const uint16_t params = dev.gpu.params_uniform.idx;
  ASSERT_GE(tl::gfx_recorded_num_draws(), 3u);
  const tl::gfxdraw_t& first = *tl::gfx_recorded_draw(0);
  EXPECT_FLOAT_EQ(first.uniforms[params][0], 0.25f);
  EXPECT_FLOAT_EQ(first.uniforms[params][1], 0.0f);
  EXPECT_FLOAT_EQ(first.uniforms[params][2], 1.0f);
  const tl::gfxdraw_t& last = *tl::gfx_recorded_draw(tl::gfx_recorded_num_draws() - 1);
  EXPECT_FLOAT_EQ(last.uniforms[params][1], 1.0f);
  // The brightness travels as a whole byte: 0.5 * 255 = 127.5 is cut to 127, so the value read
  // back is slightly under one half.
  EXPECT_FLOAT_EQ(last.uniforms[params][2], 127.0f / 255.0f);
  guitest::frame(a, 400, 300,
                 [] { ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(9, 9), 0xFFFFFFFF); });
  // The second frame sets no markers, so its first draw must be back at no highlight and full
  // brightness; values left from the frame before would show here.
  const tl::gfxdraw_t& next = *tl::gfx_recorded_draw(0);
  EXPECT_FLOAT_EQ(next.uniforms[params][1], 0.0f);
  EXPECT_FLOAT_EQ(next.uniforms[params][2], 1.0f);
}

// The input of a 200 x 100 window ticked 30 times a second.
displayinput_t small_window_input() {
  displayinput_t input;
  displayinput_init(input);
  input.width = 200;
  input.height = 100;
  input.deltaTime = 1.0f / 30.0f;
  return input;
}

// A window at rest: a frame equal to what it shows is not submitted, the
// pulse counting only while something blinks; a lost window submits again.
TEST(GpuRender, AFrameTheWindowAlreadyShowsIsNotSubmittedAgain) {
  guitest::device dev;
  guitest::view a(dev.gpu);
  const displayinput_t input = small_window_input();
  gpuframe_t at{};
  struct content_t {
    float x;
    bool blink;
  } content{10.0f, false};
  // The callback reads the content through its user pointer, so a test step only changes the
  // struct and the same draw record shows the new state.
  gpudraw_t draw{[](void* user, uint32_t) {
                   const content_t& c = *static_cast<content_t*>(user);
                   ImGui::SetNextWindowPos(ImVec2(0, 0));
                   ImGui::Begin("rest", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
                   if (c.blink) ImGui_set_highlight(true);
                   ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(c.x, 0), ImVec2(c.x + 5, 5), 0xFFFFFFFF);
                   if (c.blink) ImGui_set_highlight(false);
                   ImGui::End();
                 },
                 &content};
  auto frame = [&](float pulse) {
    at.pulse = pulse;
    // The last argument allows the skip, and the result says whether the frame was submitted. The
    // backend's frame is advanced either way, as a window at rest would do.
    const bool submitted = gpu_drawframe(dev.gpu, a.v, &draw, input, at, true);
    tl::gfx_touch(uint16_t(a.v.view_id));
    tl::gfx_frame();
    return submitted;
  };
  // A new window is measured in its first frame and drawn from the second.
  EXPECT_TRUE(frame(0.1f));
  EXPECT_TRUE(frame(0.1f));
  EXPECT_FALSE(frame(0.2f)) << "the same frame at another pulse";
  content.x = 20.0f;
  EXPECT_TRUE(frame(0.2f)) << "moved";
  EXPECT_FALSE(frame(0.3f));
  content.blink = true;
  // The pulse is still 0.3, so it is the highlight markers that make this frame new. Taking them
  // out below counts as a change in the same way.
  EXPECT_TRUE(frame(0.3f));
  EXPECT_TRUE(frame(0.4f)) << "blinking: the pulse is what changes";
  content.blink = false;
  EXPECT_TRUE(frame(0.4f));
  EXPECT_FALSE(frame(0.5f));
  gpuview_invalidate(a.v);
  EXPECT_TRUE(frame(0.5f)) << "after an expose";
  EXPECT_TRUE(gpu_drawframe(dev.gpu, a.v, &draw, input, at)) << "without the skip every frame is submitted";
  tl::gfx_frame();
}

// The frame hash reads whole words: a change of any one byte of a vertex,
// wherever it falls in its word, or of a count in a draw list's tail, is a
// new frame; the same bytes again are not.
TEST(GpuRender, AnyOneByteOfTheFrameChangedIsSubmitted) {
  guitest::device dev;
  guitest::view a(dev.gpu);
  const displayinput_t input = small_window_input();
  gpuframe_t at{};
  struct content_t {
    ImU32 colour;
    int rects;
  } content{0x80808080u, 1};
  gpudraw_t draw{[](void* user, uint32_t) {
                   const content_t& c = *static_cast<content_t*>(user);
                   ImGui::SetNextWindowPos(ImVec2(0, 0));
                   ImGui::Begin("bytes", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
                   for (int i = 0; i < c.rects; ++i)
                     ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(10.0f + 6 * i, 0), ImVec2(15.0f + 6 * i, 5),
                                                               c.colour);
                   ImGui::End();
                 },
                 &content};
  auto frame = [&] {
    const bool submitted = gpu_drawframe(dev.gpu, a.v, &draw, input, at, true);
    tl::gfx_touch(uint16_t(a.v.view_id));
    tl::gfx_frame();
    return submitted;
  };
  // Two frames settle the new window, and the third must be skipped. Without that starting point a
  // later submit would prove nothing about the changed byte.
  frame();
  frame();
  ASSERT_FALSE(frame());
  for (int byte = 0; byte < 4; ++byte)
    for (const ImU32 bit : {0x01u, 0x80u}) {
      SCOPED_TRACE(testing::Message() << "byte " << byte << " bit " << bit);
      content.colour ^= bit << (8 * byte);
      EXPECT_TRUE(frame());
      EXPECT_FALSE(frame()) << "the same frame again";
      content.colour ^= bit << (8 * byte);
      EXPECT_TRUE(frame()) << "back as it was";
      EXPECT_FALSE(frame());
    }
  // The content starts at one rectangle, so 2, 3 and 1 each differ from the count before.
  for (const int rects : {2, 3, 1}) {
    content.rects = rects;
    EXPECT_TRUE(frame()) << rects << " rectangles";
    EXPECT_FALSE(frame());
  }
}

TEST(GpuRender, ScissorsAreClampedToTheFrameAndEmptyOnesSkipped) {
  struct case_t {
    const char* name;
    ImVec4 clip;
    bool drawn;
    // The scissor expected in a 400 x 300 frame: the clip from 350 to 900 is cut at 400 and leaves
    // a width of 50, and the one from -50 to 30 starts at 0 and is 30 wide.
    uint16_t x, y, w, h;
  } cases[] = {
      {"inside", ImVec4(10, 20, 110, 70), true, 10, 20, 100, 50},
      {"left of the frame", ImVec4(-50, -10, 30, 40), true, 0, 0, 30, 40},
      {"past the right and bottom", ImVec4(350, 250, 900, 900), true, 350, 250, 50, 50},
      {"inverted", ImVec4(100, 100, 50, 150), false, 0, 0, 0, 0},
      {"wholly outside", ImVec4(500, 10, 600, 20), false, 0, 0, 0, 0},
  };
  guitest::device dev;
  guitest::view a(dev.gpu);
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    guitest::frame(a, 400, 300, [&c] {
      // The helper's window is closed first so that the clip applies to the foreground list alone;
      // the Begin at the end reopens one for the helper's own End.
      ImGui::End();
      ImDrawList* list = ImGui::GetForegroundDrawList();
      // With false the rectangle is taken as given, not cut to the current clip first, so the
      // out-of-range values reach the renderer.
      list->PushClipRect(ImVec2(c.clip.x, c.clip.y), ImVec2(c.clip.z, c.clip.w), false);
      list->AddRectFilled(ImVec2(0, 0), ImVec2(400, 300), 0xFF0000FF);
      list->PopClipRect();
      ImGui::Begin("test");
    });
    bool found = false;
    for (uint32_t i = 0; i < tl::gfx_recorded_num_draws(); ++i) {
      const tl::gfxdraw_t& d = *tl::gfx_recorded_draw(i);
      if (d.scissor[0] == c.x && d.scissor[1] == c.y && d.scissor[2] == c.w && d.scissor[3] == c.h) found = true;
      // Checked on all draws, because this is what the cases that draw nothing rest on: an empty
      // scissor must never be submitted.
      EXPECT_GT(d.scissor[2], 0u);
      EXPECT_GT(d.scissor[3], 0u);
    }
    if (c.drawn) {
      EXPECT_TRUE(found);
    }
  }
}

TEST(GpuRender, ListsPast65535VerticesUseTheBaseVertex) {
  // Room for the whole list: 70000 vertices are 17500 rectangles and 105000 indices. A 16-bit
  // index reaches only 65535, so the list has to be split into draws, a later one starting at a
  // base vertex above 0.
  tl::gfxinit_t init = guitest::recording_init();
  init.transient_vb_bytes = 20 * 100000;
  init.transient_ib_bytes = 2 * 150000;
  guitest::device dev(init);
  guitest::view a(dev.gpu);
  guitest::frame(a, 400, 300, [] { big_list(70000); });
  int32_t most = 0;
  for (uint32_t i = 0; i < tl::gfx_recorded_num_draws(); ++i)
    most = std::max(most, tl::gfx_recorded_draw(i)->base_vertex);
  EXPECT_GT(most, 0);
  EXPECT_GE(tl::gfx_recorded_num_draws(), 2u);
}

TEST(GpuRender, ARealCallbackIsCalled) {
  guitest::device dev;
  guitest::view a(dev.gpu);
  // Static because a lambda passed as a plain function pointer cannot capture. It is zeroed on
  // each run, so a repeated test does not start from the old count.
  static int calls = 0;
  calls = 0;
  guitest::frame(a, 200, 100, [] {
    ImGui::GetWindowDrawList()->AddCallback([](const ImDrawList*, const ImDrawCmd*) { ++calls; }, nullptr);
    // ImGui's reset marker is a special value, not a function. The renderer has to recognise it,
    // as calling it would jump to an invalid address.
    ImGui::GetWindowDrawList()->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
  });
  EXPECT_EQ(calls, 1);
}

TEST(GpuFonts, OneCopyOfEachAfterTheDeviceIsMadeAgain) {
  guitest::device dev;
  int first = 0;
  // The view dies at the end of each round and takes the device down with it, so the second round
  // builds the device anew. Fonts added a second time to a kept atlas would raise the count above
  // 16.
  for (int round = 0; round < 2; ++round) {
    guitest::view a(dev.gpu);
    EXPECT_NE(gpu_font(dev.gpu, GPUFONTTYPE_Regular16), nullptr);
    EXPECT_NE(gpu_font(dev.gpu, GPUFONTTYPE_Icon24), nullptr);
    if (round == 0) first = dev.gpu.atlas->Fonts.Size;
    EXPECT_EQ(dev.gpu.atlas->Fonts.Size, first);
    EXPECT_EQ(first, 16);
  }
}

TEST(GpuFonts, AFileFreeTypeRejectsLeavesItsFontsOutAndTheFramesRun) {
  const std::string dir = tltest::make_temp_dir("fonts");
  const std::string real = tltest::read_file(std::string(TL_FONT_DIR) + "/DejaVuSans.ttf");
  ASSERT_GT(real.size(), 1000u);
  // Two kinds of bad file: one begins like a font but is cut to a third, the other is no font at
  // all. The icon file is whole, so its fonts must load in spite of the others.
  tltest::write_file(dir + "/DejaVuSans.ttf", real.substr(0, real.size() / 3));
  tltest::write_file(dir + "/DejaVuSansMono.ttf", std::string(4096, 'x'));
  tltest::write_file(dir + "/MaterialIcons-Regular.ttf",
                     tltest::read_file(std::string(TL_FONT_DIR) + "/MaterialIcons-Regular.ttf"));
  guitest::device dev;
  tl::dirname_set(dev.gpu.font_dir, tl::string_make(dir.c_str()));
  {
    tltest::log_capture log;
    guitest::view a(dev.gpu);
    EXPECT_TRUE(log.contains("font file not readable, its fonts left out")) << dir;
    EXPECT_EQ(gpu_font(dev.gpu, GPUFONTTYPE_Regular16), nullptr);
    EXPECT_EQ(gpu_font(dev.gpu, GPUFONTTYPE_Mono), nullptr);
    EXPECT_NE(gpu_font(dev.gpu, GPUFONTTYPE_Icon16), nullptr);
    // A null font is the built-in one: text still has glyphs.
    guitest::frame(a, 200, 100, [] {
      EXPECT_EQ(ImGui::GetFont(), ImGui::GetIO().FontDefault);
      ImGui::Text("still text");
    });
    EXPECT_GT(tl::gfx_recorded_num_draws(), 0u);
  }
}

}  // namespace
