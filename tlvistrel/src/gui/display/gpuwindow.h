// GPUWindow: the Qt window one display draws into with the GPU.
//
// It owns the window's GPU view and input record; its owner gives it what to
// draw (a gpudraw_t, the scene's draw function) and the display's options. It
// draws on an application tick when something it shows changed (an expose
// or resize, input, the options, what markChanged reports, or what the
// wants hook says moves by itself), otherwise at most every 500 ms; without
// a wants hook it draws on every tick. It draws on every expose, sizes the
// view to its geometry times the device pixel ratio (skipping ticks while a
// new size waits for its resize event), and turns Qt's mouse, wheel and key
// events into the input record; after each frame it takes the cursor shape
// the interface asked for (gpuview_t::cursor). A frame buffer larger than the device or the
// screen can hold is refused with an Error: nothing is drawn then. Without something to draw or options, the
// view is cleared to magenta, which makes a wiring fault visible.
//
// Input never sticks: when the window loses the focus, is hidden or blocked
// by a modal dialog, when the application is deactivated and when one of its
// display's menus opens, every button, key and modifier is let go (the
// releases would go elsewhere); when the pointer leaves or a modal dialog
// blocks the window, the interface has no mouse position.
#pragma once

#include <QWindow>

#include "gui/gpu/displayinput.h"
#include "gui/gpu/gpu.h"
#include "gui/scene/displayoptions.h"

class GPUWindow : public QWindow {
  Q_OBJECT

 public:
  explicit GPUWindow(QWindow* parent = nullptr);
  ~GPUWindow() override;

  void setDraw(const gpudraw_t& draw);
  void setWants(const gpuwants_t& wants);
  void setOptions(displayoptions_t* options);
  const displayinput_t& input() const { return m_input; }
  const gpuview_t& view() const { return m_view; }
  // Frame-buffer size of the current geometry.
  void pixelSize(int32_t& width, int32_t& height) const;

 public Q_SLOTS:
  void drawFrame();
  // Lets go of every button, key and modifier (a popup takes the mouse).
  void releaseInput();
  // Something the window shows changed: the next tick draws.
  void markChanged();

 protected:
  bool event(QEvent* event) override;
  void exposeEvent(QExposeEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void drawEvent();
  void allocateFrameBuffer();
  void resizeFrameBuffer();
  void takeModifiers(Qt::KeyboardModifiers modifiers);
  void takeMouse(const QPointF& position);
  bool frameBufferFits();
  void takeButtons(Qt::MouseButtons buttons);
  // Input arrived: the next ticks draw until the interface has settled.
  void inputArrived();
  bool mustDraw(int64_t now);
  void takeCursor();
  bool optionsChanged() const;
  void keepOptions();

  gpu_t* m_gpu;
  gpudraw_t m_draw;
  gpuwants_t m_wants;
  displayoptions_t* m_options;
  bool m_changed;
  int m_settleFrames;
  unsigned char m_seenOptions[sizeof(displayoptions_t)];
  displayinput_t m_input;
  gpuview_t m_view;
  bool m_allocated;
  int64_t m_startTime;
  int64_t m_lastFrameTime;
  int32_t m_width;
  int32_t m_height;
  int32_t m_refusedWidth;  // the size last refused (said once)
  int32_t m_refusedHeight;
};
