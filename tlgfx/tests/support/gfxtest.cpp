// The GUI test environment and the GPU layer's test helpers (gfxtest.h).
#include "gfxtest.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace gfxtest {

namespace {

// Owns the one QGuiApplication of the test run and gives tests a window, a device scope and pixel
// helpers. A static initialiser registers the environment, but the hooks are read only in SetUp,
// so hooks installed by another static initialiser count whatever the order. frame_and_read makes
// a request, runs the frame and returns RGBA bytes, which pixel_at indexes, near compares and
// save_screenshot writes out.
int g_argc = 1;
char g_arg0[] = "guitest";
// Qt keeps using argc and argv for as long as the application object lives, so they have static
// storage.
char* g_argv[] = {g_arg0, nullptr};
QGuiApplication* g_app = nullptr;
apphooks g_hooks{nullptr, nullptr};

class qt_environment : public testing::Environment {
 public:
  void SetUp() override {
    // Must come before the application is created, which is when Qt picks its platform. A value
    // already set is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Mesa unloads its driver when the display closes; its few blocks kept
    // for the process would then be reported from an unknown module, which
    // no suppression can name. Kept loaded, they carry the driver's name
    // (scripts/lsan-gl.supp).
    if (std::strcmp(std::getenv("QT_QPA_PLATFORM"), "xcb") == 0)
      dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    g_app = g_hooks.create ? g_hooks.create(g_argc, g_argv) : new QGuiApplication(g_argc, g_argv);
  }
  void TearDown() override {
    if (g_hooks.destroy)
      g_hooks.destroy(g_app);
    else
      delete g_app;
    g_app = nullptr;
  }
};

// GoogleTest takes ownership of the environment and deletes it; the variable is there to make the
// call run before main.
testing::Environment* const g_env = testing::AddGlobalTestEnvironment(new qt_environment);

}  // namespace

QGuiApplication* app() { return g_app; }
void set_app_hooks(const apphooks& hooks) { g_hooks = hooks; }

glwindow::glwindow(int width, int height, bool opengl) {
  if (opengl) {
    setSurfaceType(QSurface::OpenGLSurface);
    // Surface type and format are set before show(), because the native window is created with
    // them.
    setFormat(tl::gfx_surface_format(false));
  }
  resize(width, height);
  show();
  wait_exposed(*this);
}

// The product is cut, not rounded: a width of 33 at a ratio of 1.5 gives 49.
int glwindow::pixel_width() const { return int(float(width()) * float(devicePixelRatio())); }
int glwindow::pixel_height() const { return int(float(height()) * float(devicePixelRatio())); }

void process_events() { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }

// Exposure arrives as an event, so the wait has to process events; it does so in slices of up to
// 10 ms and gives up after 30 seconds.
bool wait_exposed(QWindow& window) {
  QElapsedTimer timer;
  timer.start();
  while (!window.isExposed() && timer.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return window.isExposed();
}

tl::gfxinit_t test_init(tl::gfxbackend_t backend) {
  tl::gfxinit_t init;
  tl::gfxinit_defaults(init);
  init.backend = backend;
  init.vsync = false;
  return init;
}

device::device(tl::gfxbackend_t backend) : ok(tl::gfx_init(test_init(backend))) {}
device::device(const tl::gfxinit_t& init) : ok(tl::gfx_init(init)) {}
device::~device() { tl::gfx_shutdown(); }

std::vector<uint8_t> frame_and_read(uint16_t view, uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
  std::vector<uint8_t> pixels(size_t(width) * height * 4);
  tl::gfxreadback_t request{view, x, y, width, height, pixels.data(), false};
  const bool asked = tl::gfx_request_readback(&request);
  // The frame runs even when the request was refused, so that the draws already queued do not stay
  // behind for the next one.
  tl::gfx_frame();
  if (!asked || !request.done) pixels.clear();
  return pixels;
}

rgba pixel_at(const std::vector<uint8_t>& pixels, uint16_t width, uint16_t x, uint16_t y) {
  // Rows are packed without padding: in an image 8 wide, pixel (4, 4) starts at (4 x 8 + 4) x 4 =
  // 144. Past the end the result is transparent black, also for the empty vector of a failed read.
  const size_t at = (size_t(y) * width + x) * 4;
  if (at + 4 > pixels.size()) return rgba{0, 0, 0, 0};
  return rgba{pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
}

bool near(rgba got, rgba want, int tolerance) {
  auto close = [tolerance](int a, int b) { return std::abs(a - b) <= tolerance; };
  return close(got.r, want.r) && close(got.g, want.g) && close(got.b, want.b) && close(got.a, want.a);
}

std::string to_string(rgba c) {
  char text[64];
  std::snprintf(text, sizeof(text), "(%u, %u, %u, %u)", c.r, c.g, c.b, c.a);
  return text;
}

bool save_screenshot(const std::string& name, const std::vector<uint8_t>& pixels, uint16_t width, uint16_t height) {
  const char* dir = std::getenv("TL_SCREENSHOT_DIR");
  if (!dir || !*dir) return true;
  // QImage uses the buffer in place, so it must hold every row before the image is made.
  if (pixels.size() < size_t(width) * height * 4) return false;
  QImage image(pixels.data(), width, height, int(width) * 4, QImage::Format_RGBA8888);
  return image.save(QString::fromUtf8((std::string(dir) + "/" + name + ".png").c_str()), "PNG");
}

}  // namespace gfxtest
