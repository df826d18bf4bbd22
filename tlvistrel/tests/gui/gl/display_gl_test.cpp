// The display under a virtual X server: the program's shader and ImGui
// renderer probed by pixels read back before the swap, the GPU window's input
// from real Qt events, and the screenshots of `make screenshots`.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QWheelEvent>
#include <memory>
#include <string>

#include "appenums.h"
#include "gfxtest.h"
#include "gui/display/gpuwindow.h"
#include "gui/gpu/gpu.h"
#include "gui/scene/scenegeometry.h"
#include "guitest.h"
#include "imgui.h"
#include "tltest.h"

namespace {

// Draws single ImGui frames into a real window and hands their pixels to the tests. A test calls
// open(), sets options, makes textures and calls frame(), which reads the options at that moment.
// TearDown then releases the view before the textures, and both before the device. A test that
// closes the view itself may open another one.
struct Probe : testing::Test {
  Probe() : dev(gfxtest::test_init(tl::GFXBACKEND_GL33)) { displayoptions_init(options); }
  ~Probe() override {
    view.reset();
    displayoptions_term(options);
  }
  // Takes the size in window units but creates the view in frame buffer pixels, which differ on a
  // scaled screen. A failed assertion leaves only this function, not the calling test.
  void open(int w = 160, int h = 120) {
    window.reset(new gfxtest::glwindow(w, h));
    view.reset(new gpuview_t);
    gpuview_init(*view);
    gpu_createview(dev.gpu, *view, window.get(), uint32_t(window->pixel_width()), uint32_t(window->pixel_height()));
    ASSERT_TRUE(gpuview_is_valid(*view));
  }
  // The view is destroyed while its window and device still exist. The pointer is cleared last,
  // which tells TearDown that nothing is left to close.
  void close() {
    gpu_destroyview(dev.gpu, *view);
    gpuview_term(*view);
    view.reset();
  }
  // One frame drawing fn into a borderless full-window ImGui window; the
  // whole frame buffer read back.
  std::vector<uint8_t> frame(const guitest::drawfn& fn) {
    // Sizes are narrowed to 16 bits for the view rectangle and the readback, so a window must stay
    // below 65536 pixels a side.
    const uint16_t w = uint16_t(window->pixel_width()), h = uint16_t(window->pixel_height());
    displayinput_t input;
    displayinput_init(input);
    input.width = w;
    input.height = h;
    // The draw callback is a plain function with a user pointer, so its lambda can't capture
    // anything and fn travels through this struct. The struct lives on the stack, which is enough
    // because the callback is run before frame() returns.
    struct ctx_t {
      const guitest::drawfn* fn;
    } ctx{&fn};
    gpudraw_t draw{[](void* user, uint32_t) {
                     ImGui::SetNextWindowPos(ImVec2(0, 0));
                     ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
                     ImGui::Begin("probe", nullptr,
                                  ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                                      ImGuiWindowFlags_NoSavedSettings);
                     (*static_cast<ctx_t*>(user)->fn)();
                     // ImGui wants End() after every Begin(), whatever Begin() returned.
                     ImGui::End();
                   },
                   &ctx};
    const uint16_t id = gpuview_id(*view);
    tl::gfx_view_rect(id, 0, 0, w, h);
    gpu_drawframe(dev.gpu, *view, &draw, input, gpuframe_t{options.backgroundColour, options.pulse});
    tl::gfx_touch(id);
    // An empty vector stands for a failed readback, so tests check for it before they index the
    // pixels.
    return gfxtest::frame_and_read(id, 0, 0, w, h);
  }
  // Coordinates count frame buffer pixels from the top left, as ImGui's do, so at scale 1 a test
  // can probe the same numbers it drew with.
  gfxtest::rgba at(const std::vector<uint8_t>& px, int x, int y) {
    return gfxtest::pixel_at(px, uint16_t(window->pixel_width()), uint16_t(x), uint16_t(y));
  }
  // Makes an opaque texture of two texels side by side. The second is black unless given, which is
  // why the white textures pass 255 six times. The fixture owns the result, and the pointer is
  // good until TearDown.
  gputexture_t* texture_of(uint8_t r, uint8_t g, uint8_t b, uint8_t r2 = 0, uint8_t g2 = 0, uint8_t b2 = 0) {
    textures.emplace_back(new gputexture_t);
    gputexture_t* t = textures.back().get();
    gputexture_init(*t, nullptr);
    tl::image_t image;
    tl::image_init(image);
    tl::surface_set(image.buffer.surface, 2, 1, tl::PIXELFORMAT_RGBA_8888, tl::ORIENTATION_None);
    const uint8_t px[8] = {r, g, b, 255, r2, g2, b2, 255};
    tl::buffer_append(image.buffer.bytes, px, 8);
    // An EXPECT, because gtest's ASSERT macros can't be used in a function that returns a value.
    EXPECT_TRUE(gputexture_load(*t, image));
    tl::image_term(image);
    return t;
  }
  // Declared first and so destroyed last, after the window, view and textures that depend on it.
  guitest::device dev;
  displayoptions_t options;
  std::unique_ptr<gfxtest::glwindow> window;
  std::unique_ptr<gpuview_t> view;
  std::vector<std::unique_ptr<gputexture_t>> textures;
  // gtest calls this before the destructor, while the device is still up.
  void TearDown() override {
    // The view gives its frame pins back first.
    if (view) close();
    for (auto& t : textures) gputexture_term(*t);
    textures.clear();
  }
};

// The background comes out as 0.2, 0.4 and 0.6 times 255, which is 51, 102, 153. Point (5, 5) lies
// outside the square and (60, 60) at its centre, where white times the red tint leaves pure red.
TEST_F(Probe, ClearColourAndTintedWhiteTexture) {
  open();
  options.backgroundColour = tl::rgba_make(0.2f, 0.4f, 0.6f, 1.0f);
  gputexture_t* white = texture_of(255, 255, 255, 255, 255, 255);
  const std::vector<uint8_t> px = frame([&] {
    ImGui::GetWindowDrawList()->AddImage(gputexture_to_ImTextureID(white), ImVec2(40, 40), ImVec2(80, 80), ImVec2(0, 0),
                                         ImVec2(1, 1), IM_COL32(255, 0, 0, 255));
  });
  ASSERT_FALSE(px.empty());
  EXPECT_TRUE(gfxtest::near(at(px, 5, 5), {51, 102, 153, 255})) << gfxtest::to_string(at(px, 5, 5));
  EXPECT_TRUE(gfxtest::near(at(px, 60, 60), {255, 0, 0, 255})) << gfxtest::to_string(at(px, 60, 60));
  gfxtest::save_screenshot("gpu_probe_clear_and_tint", px, uint16_t(window->pixel_width()),
                           uint16_t(window->pixel_height()));
}

TEST_F(Probe, BrightnessHalvesColourAndKeepsAlpha) {
  open();
  options.backgroundColour = tl::rgba_make(0, 0, 0, 1);
  gputexture_t* white = texture_of(255, 255, 255, 255, 255, 255);
  const std::vector<uint8_t> px = frame([&] {
    // Applies to what is added to the draw list after it. Both squares use the same texture, so
    // ImGui could merge them into one draw command, and the setting has to keep them apart. 0.5
    // times 255 gives 127 for the first square, while its alpha stays 255.
    ImGui_set_brightness(0.5f);
    ImGui::GetWindowDrawList()->AddImage(gputexture_to_ImTextureID(white), ImVec2(20, 20), ImVec2(60, 60));
    ImGui_set_brightness(1.0f);
    ImGui::GetWindowDrawList()->AddImage(gputexture_to_ImTextureID(white), ImVec2(80, 20), ImVec2(120, 60));
  });
  ASSERT_FALSE(px.empty());
  EXPECT_TRUE(gfxtest::near(at(px, 40, 40), {127, 127, 127, 255})) << gfxtest::to_string(at(px, 40, 40));
  EXPECT_TRUE(gfxtest::near(at(px, 100, 40), {255, 255, 255, 255})) << gfxtest::to_string(at(px, 100, 40));
  gfxtest::save_screenshot("gpu_probe_brightness", px, uint16_t(window->pixel_width()),
                           uint16_t(window->pixel_height()));
}

TEST_F(Probe, HighlightAtFullPulseInvertsClippedPixelsOnly) {
  open();
  // At full pulse the inversion shows completely: 255 - 252 = 3. The 128 texel is below the
  // clipping limit and must come back unchanged.
  options.pulse = 1.0f;
  options.backgroundColour = tl::rgba_make(0, 0, 0, 1);
  // Left texel 0.99 (252), right texel 0.5 (128).
  gputexture_t* t = texture_of(252, 252, 252, 128, 128, 128);
  const std::vector<uint8_t> px = frame([&] {
    ImGui_set_highlight(true);
    // Stretched over 160 pixels, the texel centres fall at x = 40 and 120. The probes at 20 and
    // 140 lie outside them, clear of any blending between the two texels.
    ImGui::GetWindowDrawList()->AddImage(gputexture_to_ImTextureID(t), ImVec2(0, 0), ImVec2(160, 60));
    ImGui_set_highlight(false);
  });
  ASSERT_FALSE(px.empty());
  EXPECT_TRUE(gfxtest::near(at(px, 20, 30), {3, 3, 3, 255})) << gfxtest::to_string(at(px, 20, 30));
  EXPECT_TRUE(gfxtest::near(at(px, 140, 30), {128, 128, 128, 255})) << gfxtest::to_string(at(px, 140, 30));
  gfxtest::save_screenshot("gpu_probe_highlight", px, uint16_t(window->pixel_width()),
                           uint16_t(window->pixel_height()));
}

// Counts the pixels with a red value above 60 in a rectangle whose right and bottom edges are
// excluded. This finds light text on a dark background: the demo's grey of 0.1 is about 26 and
// doesn't count. The width must be that of the whole pixel row, and the rectangle must lie inside
// the image, as nothing is checked.
int text_pixels(const std::vector<uint8_t>& px, int width, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (px[(size_t(y) * width + x) * 4] > 60) ++n;
  return n;
}

TEST_F(Probe, TextStillDrawsAfterShutdownAndReinit) {
  // Closing the only view shuts the graphics backend down while the device object lives on. The
  // second round therefore shows that the font texture and the renderer's other resources are
  // created again.
  for (int round = 0; round < 2; ++round) {
    open(240, 60);
    options.backgroundColour = tl::rgba_make(0, 0, 0, 1);
    const std::vector<uint8_t> px = frame([] { ImGui::Text("Shutter 1/250"); });
    ASSERT_FALSE(px.empty());
    // An empty frame is all black and would count 0.
    EXPECT_GT(text_pixels(px, window->pixel_width(), 0, 0, 160, 30), 20) << "round " << round;
    close();
    EXPECT_FALSE(tl::gfx_is_initialised());
  }
}

TEST_F(Probe, ScreenshotOfTheDemoInTheThreeFonts) {
  open(1200, 720);
  options.backgroundColour = tl::rgba_make(0.1f, 0.1f, 0.1f, 1.0f);
  std::vector<uint8_t> px;
  // Each pass overwrites px, so the checks and the screenshot see only the third frame.
  for (int i = 0; i < 3; ++i)  // ImGui settles its layout over a few frames
    px = frame([this] {
      ImGui::PushFont(gpu_font(dev.gpu, GPUFONTTYPE_Regular24));
      ImGui::Text("DejaVu Sans 24 px: Съёмка 1/250 f/5.6");
      ImGui::PopFont();
      ImGui::PushFont(gpu_font(dev.gpu, GPUFONTTYPE_Mono));
      ImGui::Text("DejaVu Sans Mono 14 px: 0123456789 ISO 400");
      ImGui::PopFont();
      ImGui::PushFont(gpu_font(dev.gpu, GPUFONTTYPE_Icon48));
      ImGui::Text("\xee\x85\x9a");  // U+E15A
      ImGui::PopFont();
      ImGui::ShowDemoWindow();
    });
  ASSERT_FALSE(px.empty());
  EXPECT_GT(text_pixels(px, window->pixel_width(), 0, 0, 400, 40), 50);
  EXPECT_TRUE(gfxtest::save_screenshot("gpu_demo_fonts", px, uint16_t(window->pixel_width()),
                                       uint16_t(window->pixel_height())));
}

// ---- [SECTION] The GPU window -------------------------------------------------------------------

struct WindowInput : testing::Test {
  // The window is given pointers to options and frames, so both must outlive it. The callback adds
  // one to frames each time it is run, which lets the tests tell a drawn frame from a skipped one.
  WindowInput() : dev(gfxtest::test_init(tl::GFXBACKEND_GL33)) {
    displayoptions_init(options);
    window.reset(new GPUWindow);
    window->setOptions(&options);
    window->setDraw(gpudraw_t{[](void* user, uint32_t) { ++*static_cast<int*>(user); }, &frames});
    window->resize(200, 100);
    window->show();
    // Exposing the window can already draw, so tests compare frames with an earlier reading and
    // never with zero.
    gfxtest::wait_exposed(*window);
  }
  ~WindowInput() override {
    // The window goes first, while the options it points to are still valid.
    window.reset();
    displayoptions_term(options);
  }
  guitest::device dev;
  displayoptions_t options;
  std::unique_ptr<GPUWindow> window;
  int frames = 0;
};

TEST_F(WindowInput, Dpr2MouseAndFrameBufferInPixels) {
  // The fixture's 200 x 100 window has 400 x 200 pixels only at this scale.
  if (window->devicePixelRatio() != 2.0) GTEST_SKIP() << "runs with QT_SCALE_FACTOR=2";
  int32_t w, h;
  window->pixelSize(w, h);
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 200);
  // The position is rounded to whole window units first and scaled after: 10.6 becomes 11 and then
  // 22, 20.4 becomes 20 and then 40. Scaling first would give 21.2 and 40.8.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(10.6, 20.4), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window.get(), &press);
  // What the window system reported; the next frame takes it.
  EXPECT_EQ(window->input().pointerX, 22);
  EXPECT_EQ(window->input().pointerY, 40);
  EXPECT_TRUE(window->input().held[0]);
}

// After each frame the window takes the cursor shape the interface asked for.
TEST_F(WindowInput, TheFramesCursorShapeReachesTheWindow) {
  struct case_t {
    ImGuiMouseCursor asked;
    Qt::CursorShape shape;
  } cases[] = {{ImGuiMouseCursor_Hand, Qt::PointingHandCursor},
               {ImGuiMouseCursor_ResizeEW, Qt::SizeHorCursor},
               {ImGuiMouseCursor_TextInput, Qt::IBeamCursor},
               {ImGuiMouseCursor_Arrow, Qt::ArrowCursor}};
  // The callback reads this variable through its user pointer, so the loop changes the requested
  // shape without setting a new callback.
  ImGuiMouseCursor asked = ImGuiMouseCursor_Arrow;
  window->setDraw(
      gpudraw_t{[](void* user, uint32_t) { ImGui::SetMouseCursor(*static_cast<ImGuiMouseCursor*>(user)); }, &asked});
  // The arrow comes last so that the way back from another shape is tested as well.
  for (const case_t& c : cases) {
    asked = c.asked;
    window->drawFrame();
    EXPECT_EQ(window->cursor().shape(), c.shape) << c.asked;
  }
}

TEST_F(WindowInput, WheelKeysAndModifiers) {
  // An angle of 120 is one wheel step, so -240 gives -2. When the event also carries a pixel
  // distance, that wins: 7 and not 1.
  struct wheel_t {
    QPoint pixels, angle;
    float steps;
  } wheels[] = {
      {QPoint(0, 0), QPoint(0, 120), 1}, {QPoint(0, 0), QPoint(0, -240), -2}, {QPoint(0, 7), QPoint(0, 120), 7}};
  for (const wheel_t& c : wheels) {
    // Without this the steps would add up, and the second row would read 1 - 2 = -1.
    window->drawFrame();  // consumes and clears what was gathered
    QWheelEvent ev(QPointF(5, 5), QPointF(5, 5), c.pixels, c.angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                   false);
    QCoreApplication::sendEvent(window.get(), &ev);
    EXPECT_EQ(window->input().mouseWheel, c.steps) << c.angle.y() << " / " << c.pixels.y();
  }
  // Events start out accepted, so the window must ignore this one explicitly for it to be passed
  // on.
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier);
  QCoreApplication::sendEvent(window.get(), &enter);
  EXPECT_FALSE(enter.isAccepted());  // not mapped: passed on
  // Keys follow the mouse buttons in held, and 13 is the ASCII code of carriage return.
  const int return_key = DISPLAYINPUT_NUM_BUTTONS + 13;
  QTest::keyPress(window.get(), Qt::Key_Return);
  EXPECT_TRUE(window->input().held[return_key]);
  QTest::keyRelease(window.get(), Qt::Key_Return);
  EXPECT_FALSE(window->input().held[return_key]);
  // The flags follow the modifiers of the latest key event: the Meta press below sets keySuper and
  // clears keyCtrl, with no release in between.
  QTest::keyPress(window.get(), Qt::Key_Left, Qt::ControlModifier);
  EXPECT_TRUE(window->input().keyCtrl);
  EXPECT_FALSE(window->input().keySuper);
  QTest::keyPress(window.get(), Qt::Key_Left, Qt::MetaModifier);
  EXPECT_TRUE(window->input().keySuper);
  EXPECT_FALSE(window->input().keyCtrl);
}

TEST_F(WindowInput, DrawsOnExposeAndSkipsAStaleSize) {
  const int before = frames;
  window->drawFrame();
  EXPECT_EQ(frames, before + 1);
  EXPECT_TRUE(gpuview_is_valid(window->view()));
  // A new geometry whose resize event has not been handled yet draws nothing.
  window->setGeometry(window->x(), window->y(), 260, 140);
  int32_t w, h;
  window->pixelSize(w, h);
  // An unchanged width means the window system has not applied the new geometry, so there is no
  // mismatch to test.
  if (w == 200 * int(window->devicePixelRatio())) GTEST_SKIP() << "the platform applied no geometry yet";
  const int during = frames;
  // No events are processed since the geometry changed. The view still has its old size, and
  // running the event loop here would remove the very state under test.
  window->drawFrame();
  EXPECT_EQ(frames, during);
}

// A frame buffer wider than the screen (a style sheet that pads the display
// by thousands of pixels) is refused once with an Error, nothing is drawn
// into it, and drawing comes back when the window fits again.
TEST_F(WindowInput, AFrameBufferLargerThanTheScreenIsRefused) {
  const QSize screen = window->screen()->virtualSize();
  tltest::log_capture log;
  // Reads the log afresh at each call and counts the lines that mention the frame buffer.
  const auto refused = [&] {
    size_t n = 0;
    for (const std::string& line : log.lines()) n += line.find("frame buffer") != std::string::npos;
    return n;
  };
  window->resize(screen.width() * 2, 100);
  // The resize can arrive late, so events and frames are run until the refusal appears.
  ASSERT_TRUE(tltest::eventually([&] {
    QCoreApplication::processEvents();
    window->drawFrame();
    return refused() > 0;
  })) << "no refusal for "
      << screen.width() * 2 << " pixels";
  // Taken after the refusal, because frames at the old size may have been drawn while waiting.
  const int during = frames;
  window->drawFrame();
  window->drawFrame();
  EXPECT_EQ(frames, during);
  EXPECT_EQ(refused(), 1u) << "said once per size";
  // Back to a size that fits. Again the loop waits for the resize to arrive, and only a count
  // above the one taken during the refusal proves that drawing resumed.
  window->resize(200, 100);
  EXPECT_TRUE(tltest::eventually([&] {
    QCoreApplication::processEvents();
    window->drawFrame();
    return frames > during;
  }));
}

TEST_F(WindowInput, MagentaWithoutSomethingToDraw) {
  window->setDraw(gpudraw_t{nullptr, nullptr});
  int32_t w, h;
  window->pixelSize(w, h);
  std::vector<uint8_t> px(4 * 4 * 4);
  // Asks for the 4 x 4 block at (8, 8), four bytes a pixel. The request is made before the frame
  // that fulfils it, and both r and px must stay alive until then, since the frame fills the
  // pixels and sets done.
  tl::gfxreadback_t r{gpuview_id(window->view()), 8, 8, 4, 4, px.data(), false};
  ASSERT_TRUE(tl::gfx_request_readback(&r));
  window->drawFrame();
  ASSERT_TRUE(r.done);
  // Position (1, 1) is within the block, so this is window pixel (9, 9), and the row width is 4.
  EXPECT_TRUE(gfxtest::near(gfxtest::pixel_at(px, 4, 1, 1), {255, 0, 255, 255}));
}

}  // namespace
