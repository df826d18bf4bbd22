/*
 * Puts a styled label, in a window of its own, over another window and takes it away again. show()
 * closes the notice already there, then builds, places and times a new one. The timer or the event
 * filter, whichever comes first, closes it, and closing deletes it.
 */
#include "gui/dialog/screennotice.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

ScreenNotice::ScreenNotice(QWidget* window, const QString& text)
    : QLabel(text, window,
             Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      m_window(window) {
  setObjectName(QStringLiteral("screenNotice"));
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  setAlignment(Qt::AlignCenter);
  setStyleSheet(
      QStringLiteral("QLabel#screenNotice { color: rgb(255,255,255); background: rgb(40,40,40); "
                     "border: 1px solid rgb(131,100,166); padding: 12px 24px; font-size: 18px; }"));
  // place() centres by width(), so the size is settled here first.
  adjustSize();
}

ScreenNotice* ScreenNotice::of(const QWidget* window) {
  if (!window) return nullptr;
  // A closed notice stays a child until the event loop deletes it, so hidden ones are skipped.
  for (ScreenNotice* notice : window->findChildren<ScreenNotice*>(QString(), Qt::FindDirectChildrenOnly))
    if (!notice->isHidden()) return notice;
  return nullptr;
}

ScreenNotice* ScreenNotice::show(QWidget* window, const QString& text, int ms) {
  if (!window) return nullptr;
  if (ScreenNotice* old = of(window)) old->close();
  ScreenNotice* notice = new ScreenNotice(window, text);
  window->installEventFilter(notice);
  notice->place();
  notice->QLabel::show();
  notice->raise();
  // With the notice as context, the call is dropped if the notice is deleted earlier.
  QTimer::singleShot(ms, notice, &QWidget::close);
  return notice;
}

void ScreenNotice::place() {
  // The window may not have its full-screen size yet: its screen has.
  const QWindow* handle = m_window ? m_window->windowHandle() : nullptr;
  const QScreen* screen = handle && handle->screen() ? handle->screen() : QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->geometry() : QRect(0, 0, 800, 600);
  // On a 1920 by 1080 screen at 0,0 a notice 400 wide goes to x 759, y 135.
  move(area.center().x() - width() / 2, area.top() + area.height() / 8);
}

bool ScreenNotice::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_window && event->type() == QEvent::WindowStateChange && !m_window->isFullScreen()) close();
  return QLabel::eventFilter(watched, event);
}
