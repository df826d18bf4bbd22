#include "gui/display/gpuwindow.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWheelEvent>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "gui/base/appsignals.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/core/time.h"

namespace {

int g_live_windows = 0;

// At rest a window still draws this often, so what nobody reported (a clock,
// a counter) is never older than that.
constexpr int64_t REST_INTERVAL_MS = 500;
// Frames after input: the interface shows a hover or a press one frame late.
constexpr int SETTLE_FRAMES = 3;

int key_index(int key) {
  switch (key) {
    case Qt::Key_Tab: return 0;
    case Qt::Key_Left: return 1;
    case Qt::Key_Right: return 2;
    case Qt::Key_Up: return 3;
    case Qt::Key_Down: return 4;
    case Qt::Key_PageUp: return 5;
    case Qt::Key_PageDown: return 6;
    case Qt::Key_Home: return 7;
    case Qt::Key_End: return 8;
    case Qt::Key_Insert: return 9;
    case Qt::Key_Delete: return 10;
    case Qt::Key_Backspace: return 11;
    case Qt::Key_Space: return 12;
    case Qt::Key_Return: return 13;
    case Qt::Key_Escape: return 14;
    default: return -1;
  }
}

Qt::CursorShape cursor_shape(int32_t cursor, bool& set) {
  set = true;
  switch (cursor) {
    case ImGuiMouseCursor_TextInput: return Qt::IBeamCursor;
    case ImGuiMouseCursor_ResizeAll: return Qt::SizeAllCursor;
    case ImGuiMouseCursor_ResizeNS: return Qt::SizeVerCursor;
    case ImGuiMouseCursor_ResizeEW: return Qt::SizeHorCursor;
    case ImGuiMouseCursor_ResizeNESW: return Qt::SizeBDiagCursor;
    case ImGuiMouseCursor_ResizeNWSE: return Qt::SizeFDiagCursor;
    case ImGuiMouseCursor_Hand: return Qt::PointingHandCursor;
    default: set = false; return Qt::ArrowCursor;
  }
}

}  // namespace

GPUWindow::GPUWindow(QWindow* parent)
    : QWindow(parent),
      m_gpu(gpu_instance()),
      m_draw{nullptr, nullptr},
      m_wants{nullptr, nullptr},
      m_options(nullptr),
      m_changed(true),
      m_settleFrames(0),
      m_allocated(false),
      m_startTime(tl::time_counter()),
      m_lastFrameTime(0),
      m_width(0),
      m_height(0),
      m_refusedWidth(0),
      m_refusedHeight(0) {
  displayinput_init(m_input);
  gpuview_init(m_view);
  std::memset(m_seenOptions, 0, sizeof(m_seenOptions));
  TL_ASSERT(m_gpu != nullptr);
  if (m_gpu && m_gpu->init.backend == tl::GFXBACKEND_GL33) {
    setSurfaceType(QSurface::OpenGLSurface);
    // One window waits for the vertical blank; N windows must not wait N times per tick.
    setFormat(tl::gfx_surface_format(m_gpu->init.vsync && g_live_windows == 0));
  }
  ++g_live_windows;
  // The application's tick draws every display window; a host without an
  // application object (a test) calls drawFrame itself.
  if (AppSignals* app = gui_app_signals()) connect(app, &AppSignals::tick, this, &GPUWindow::drawFrame);
  // A move to a screen of another pixel ratio changes no geometry: resize then too.
  connect(this, &QWindow::screenChanged, this, [this](QScreen*) {
    if (m_allocated && gpuview_is_valid(m_view)) resizeFrameBuffer();
  });
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
      if (state != Qt::ApplicationActive) releaseInput();
    });
}

GPUWindow::~GPUWindow() {
  if (m_allocated && m_gpu) gpu_destroyview(*m_gpu, m_view);
  gpuview_term(m_view);
  displayinput_term(m_input);
  --g_live_windows;
}

void GPUWindow::releaseInput() {
  displayinput_release_all(m_input);
  inputArrived();
}

void GPUWindow::markChanged() { m_changed = true; }

void GPUWindow::inputArrived() {
  m_changed = true;
  m_settleFrames = SETTLE_FRAMES;
}

void GPUWindow::setDraw(const gpudraw_t& draw) {
  m_draw = draw;
  m_changed = true;
}
void GPUWindow::setWants(const gpuwants_t& wants) { m_wants = wants; }
void GPUWindow::setOptions(displayoptions_t* options) {
  m_options = options;
  m_changed = true;
}

// The options as the last frame saw them, less the pulse this window writes:
// any edit of the toolbar or the panel is a change.
void GPUWindow::keepOptions() {
  if (!m_options) return;
  std::memcpy(m_seenOptions, static_cast<const void*>(m_options), sizeof(m_seenOptions));
  std::memset(m_seenOptions + offsetof(displayoptions_t, pulse), 0, sizeof(float));
}

bool GPUWindow::optionsChanged() const {
  if (!m_options) return false;
  unsigned char now[sizeof(displayoptions_t)];
  std::memcpy(now, static_cast<const void*>(m_options), sizeof(now));
  std::memset(now + offsetof(displayoptions_t, pulse), 0, sizeof(float));
  return std::memcmp(now, m_seenOptions, sizeof(now)) != 0;
}

// The cursor the frame's interface asked for (a text field, a splitter).
void GPUWindow::takeCursor() {
  bool set = false;
  const Qt::CursorShape shape = cursor_shape(m_view.cursor, set);
  if (set)
    setCursor(QCursor(shape));
  else
    unsetCursor();
}

bool GPUWindow::mustDraw(int64_t now) {
  if (!m_wants.fn || m_changed || m_settleFrames > 0 || m_lastFrameTime == 0) return true;
  if (displayinput_busy(m_input) || m_input.mouseWheel != 0.0f || optionsChanged()) return true;
  if (now - m_lastFrameTime >= tl::time_convert_units(REST_INTERVAL_MS, tl::TIMEUNIT_Milliseconds, tl::TIMEUNIT_Ticks))
    return true;
  return m_wants.fn(m_wants.user);
}

void GPUWindow::pixelSize(int32_t& width, int32_t& height) const {
  const float ratio = float(devicePixelRatio());
  width = int32_t(float(this->width()) * ratio);
  height = int32_t(float(this->height()) * ratio);
}

void GPUWindow::allocateFrameBuffer() {
  TL_ASSERT(!m_allocated);
  m_allocated = true;
  pixelSize(m_width, m_height);
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "allocate framebuffer %dx%d @ %.2f", m_width, m_height,
                 devicePixelRatio());
  if (m_gpu) gpu_createview(*m_gpu, m_view, this, uint32_t(m_width), uint32_t(m_height));
}

void GPUWindow::resizeFrameBuffer() {
  if (!TL_ASSERT(m_allocated) || !TL_ASSERT(gpuview_is_valid(m_view))) return;
  pixelSize(m_width, m_height);
  gpu_resizeview(*m_gpu, m_view, this, uint32_t(m_width), uint32_t(m_height));
}

void GPUWindow::drawEvent() {
  m_changed = true;
  gpuview_invalidate(m_view);
  if (!m_allocated) {
    allocateFrameBuffer();
  } else if (gpuview_is_valid(m_view)) {
    int32_t w, h;
    pixelSize(w, h);
    if (w != m_width || h != m_height) resizeFrameBuffer();
  }
  if (gpuview_is_valid(m_view)) drawFrame();
}

void GPUWindow::drawFrame() {
  if (!isExposed() || !m_gpu) return;
  int32_t w, h;
  pixelSize(w, h);
  // The resize event brings the view to a new size first.
  if (w != m_width || h != m_height) return;
  if (!gpuview_is_valid(m_view)) return;
  if (!frameBufferFits()) return;
  const uint16_t id = gpuview_id(m_view);
  tl::gfx_view_target(id, this);
  tl::gfx_view_rect(id, 0, 0, uint16_t(std::min(m_width, 65535)), uint16_t(std::min(m_height, 65535)));
  const int64_t now = tl::time_counter();
  if (m_draw.fn && m_options && !mustDraw(now)) return;
  if (m_draw.fn && m_options) {
    if (m_lastFrameTime == 0) m_lastFrameTime = now;
    const float t = tl::time_compute_unitsf(now - m_startTime, tl::TIMEUNIT_Seconds);
    m_options->pulse = (std::sin(2.0f * 3.14159265f * t) + 1.0f) * 0.5f;
    m_input.deltaTime = tl::time_compute_unitsf(now - m_lastFrameTime, tl::TIMEUNIT_Seconds);
    m_input.width = m_width;
    m_input.height = m_height;
    displayinput_next_frame(m_input);
    // A frame the window already shows is not submitted again: at rest
    // nothing reaches the GPU.
    const gpuframe_t frame{m_options->backgroundColour, m_options->pulse};
    const bool submitted = gpu_drawframe(*m_gpu, m_view, &m_draw, m_input, frame, m_wants.fn != nullptr);
    m_lastFrameTime = now;
    takeCursor();
    displayinput_end_frame(m_input);
    keepOptions();
    m_changed = false;
    if (m_settleFrames > 0) --m_settleFrames;
    if (!submitted) return;
  } else {
    tl::gfx_view_clear(id, tl::GFXCLEAR_Color | tl::GFXCLEAR_Depth, 0xFF00FFFFu, 1.0f, 0);
  }
  tl::gfx_touch(id);
  tl::gfx_frame();
}

// A frame buffer beyond what the device or the screen can hold (a style
// sheet that pads the display by thousands of pixels) is never drawn into:
// nothing is drawn until the window fits again, and an Error says so once
// per size.
bool GPUWindow::frameBufferFits() {
  uint32_t max_w = 0, max_h = 0;
  gpu_max_view_size(*m_gpu, this, max_w, max_h);
  const bool fits = m_width > 0 && m_height > 0 && uint32_t(m_width) <= max_w && uint32_t(m_height) <= max_h;
  if (!fits && (m_width != m_refusedWidth || m_height != m_refusedHeight))
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_Graphics,
                   "display frame buffer %dx%d refused, larger than %ux%u (the device's and the screen's): nothing "
                   "is drawn",
                   m_width, m_height, max_w, max_h);
  m_refusedWidth = fits ? 0 : m_width;
  m_refusedHeight = fits ? 0 : m_height;
  return fits;
}

bool GPUWindow::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::Leave:
      displayinput_leave(m_input);
      inputArrived();
      break;
    // A modal dialog over the window: its events go to the dialog now.
    case QEvent::WindowBlocked:
      releaseInput();
      displayinput_leave(m_input);
      break;
    case QEvent::WindowDeactivate: releaseInput(); break;
    default: break;
  }
  return QWindow::event(event);
}

void GPUWindow::focusOutEvent(QFocusEvent* event) {
  releaseInput();
  QWindow::focusOutEvent(event);
}

void GPUWindow::hideEvent(QHideEvent* event) {
  releaseInput();
  displayinput_leave(m_input);
  m_changed = true;
  QWindow::hideEvent(event);
}

void GPUWindow::exposeEvent(QExposeEvent*) {
  if (isExposed()) drawEvent();
}

void GPUWindow::resizeEvent(QResizeEvent* event) {
  m_changed = true;
  gpuview_invalidate(m_view);
  if (m_allocated && gpuview_is_valid(m_view)) resizeFrameBuffer();
  QWindow::resizeEvent(event);
}

// Modifiers follow the input events themselves: asking the window system at
// frame time would miss events that did not come through it.
void GPUWindow::takeModifiers(Qt::KeyboardModifiers modifiers) {
  inputArrived();
  m_input.keyAlt = modifiers & Qt::AltModifier;
  m_input.keyShift = modifiers & Qt::ShiftModifier;
  m_input.keyCtrl = modifiers & Qt::ControlModifier;
  m_input.keySuper = modifiers & Qt::MetaModifier;
}

void GPUWindow::takeMouse(const QPointF& position) {
  const float ratio = float(devicePixelRatio());
  displayinput_move(m_input, int32_t(float(qRound(position.x())) * ratio),
                    int32_t(float(qRound(position.y())) * ratio));
}

void GPUWindow::takeButtons(Qt::MouseButtons buttons) {
  displayinput_set_button(m_input, 0, buttons & Qt::LeftButton);
  displayinput_set_button(m_input, 1, buttons & Qt::RightButton);
  displayinput_set_button(m_input, 2, buttons & Qt::MiddleButton);
}

// The window system's auto-repeat sends a release and a press while the key
// stays down: the key simply stays held, and the interface's own repeat
// steps on.
void GPUWindow::keyPressEvent(QKeyEvent* event) {
  takeModifiers(event->modifiers());
  const int k = key_index(event->key());
  if (k < 0) {
    QWindow::keyPressEvent(event);
    return;
  }
  if (!event->isAutoRepeat()) displayinput_set_key(m_input, k, true);
}

void GPUWindow::keyReleaseEvent(QKeyEvent* event) {
  takeModifiers(event->modifiers());
  const int k = key_index(event->key());
  if (k < 0) {
    QWindow::keyReleaseEvent(event);
    return;
  }
  if (!event->isAutoRepeat()) displayinput_set_key(m_input, k, false);
}

void GPUWindow::mousePressEvent(QMouseEvent* event) {
  takeModifiers(event->modifiers());
  takeMouse(event->localPos());
  takeButtons(event->buttons());
}

void GPUWindow::mouseReleaseEvent(QMouseEvent* event) { mousePressEvent(event); }

void GPUWindow::mouseMoveEvent(QMouseEvent* event) {
  takeModifiers(event->modifiers());
  takeMouse(event->localPos());
}

void GPUWindow::wheelEvent(QWheelEvent* event) {
  takeModifiers(event->modifiers());
  takeMouse(event->position());
  const int pixels = event->pixelDelta().y();
  const float steps = pixels != 0 ? float(pixels) : float(qRound(qRound(event->angleDelta().y() * 0.125) / 15.0));
  m_input.mouseWheel += steps;
  event->accept();
}
