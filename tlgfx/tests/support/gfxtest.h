// Test helpers of the GPU layer and of everything drawn through it: the one
// QGuiApplication of a GUI test executable, windows that GL can draw into,
// pixel read-back and PNG screenshots.
//
// Linking this object library registers a test environment that creates the
// QGuiApplication after the shared test main has brought the runtime up, and
// deletes it before the runtime goes down. Its platform is QT_QPA_PLATFORM, or
// "offscreen" when that is not set (the GL executables run under xvfb-run
// with "xcb").
#pragma once

#include <QWindow>
#include <cstdint>
#include <string>
#include <vector>

#include "tl/gfx/gfx.h"

class QGuiApplication;

namespace gfxtest {

QGuiApplication* app();

// How the environment makes and ends the application object; a test
// executable whose code needs another kind (the desktop's own) installs its
// hooks from a static initialiser. Null members keep the plain
// QGuiApplication.
struct apphooks {
  QGuiApplication* (*create)(int& argc, char** argv);
  void (*destroy)(QGuiApplication* app);
};
void set_app_hooks(const apphooks& hooks);

// A shown window of the given size (in device-independent pixels) with the
// GPU layer's surface format, waited for until exposed.
struct glwindow : QWindow {
  glwindow(int width, int height, bool opengl = true);
  // Its frame-buffer size in pixels.
  int pixel_width() const;
  int pixel_height() const;
};

// Runs Qt's pending events for a moment, so windows map and expose.
void process_events();
// Waits (bounded) until the window is exposed.
bool wait_exposed(QWindow& window);

// A device on the given backend with vsync off; shuts down on destruction.
struct device {
  explicit device(tl::gfxbackend_t backend);
  explicit device(const tl::gfxinit_t& init);
  ~device();
  bool ok;
};
tl::gfxinit_t test_init(tl::gfxbackend_t backend);

struct rgba {
  uint8_t r, g, b, a;
};
// The pixels of a view's rectangle read back at the next gfx_frame (which this
// calls); empty when the read did not happen.
std::vector<uint8_t> frame_and_read(uint16_t view, uint16_t x, uint16_t y, uint16_t width, uint16_t height);
rgba pixel_at(const std::vector<uint8_t>& pixels, uint16_t width, uint16_t x, uint16_t y);
// Every channel within `tolerance` of the expected value.
bool near(rgba got, rgba want, int tolerance = 2);
std::string to_string(rgba c);

// Writes the pixels as build/screenshots/<name>.png when TL_SCREENSHOT_DIR is
// set (make screenshots); true when written or not asked for.
bool save_screenshot(const std::string& name, const std::vector<uint8_t>& pixels, uint16_t width, uint16_t height);

}  // namespace gfxtest
