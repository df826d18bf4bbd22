// ScreenNotice: a short line shown over a window where the person looks (the
// upper middle of the window's screen), for a few seconds, then gone. It
// tells how to leave full screen ("Press ESC to exit full screen"), so it
// also goes as soon as its window leaves full screen.
//
// It is a window of its own, above the window it speaks for: the GPU
// display's native window would hide a child widget. It takes neither the
// focus nor the mouse. The window it speaks for owns it. Main thread only.
#pragma once

#include <QLabel>
#include <QPointer>

class ScreenNotice : public QLabel {
  Q_OBJECT

 public:
  // How long a notice stays, in milliseconds.
  static constexpr int SHOWN_MS = 3000;

  // Shows `text` over `window` for `ms` milliseconds; a notice already over
  // that window is replaced.
  static ScreenNotice* show(QWidget* window, const QString& text, int ms = SHOWN_MS);
  // The notice shown over `window` now, or null.
  static ScreenNotice* of(const QWidget* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ScreenNotice(QWidget* window, const QString& text);
  void place();

  QPointer<QWidget> m_window;
};
