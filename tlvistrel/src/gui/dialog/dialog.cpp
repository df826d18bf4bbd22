/*
 * Gives dialogs a common set of window buttons and fits each one to its screen whenever it is
 * shown. showEvent lets QDialog finish first and then calls dialog_fit_screen, which shrinks the
 * window before moving it, since the move depends on the final size.
 */
#include "gui/dialog/dialog.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <algorithm>

Dialog::Dialog(QWidget* parent, const char* title)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setWindowTitle(title ? tr(title) : QString());
}

void Dialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  dialog_fit_screen(*this);
}

void dialog_fit_screen(QWidget& window) {
  QScreen* screen = window.windowHandle() ? window.windowHandle()->screen() : nullptr;
  if (!screen) screen = QGuiApplication::screenAt(window.geometry().center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect free = screen->availableGeometry();
  // The window manager's frame, where there is one, stays inside too.
  const QRect frame = window.frameGeometry();
  const int extra_w = std::max(0, frame.width() - window.width());
  const int extra_h = std::max(0, frame.height() - window.height());
  const QSize room(std::max(1, free.width() - extra_w), std::max(1, free.height() - extra_h));
  if (window.width() > room.width() || window.height() > room.height()) window.resize(window.size().boundedTo(room));
  const QRect now = window.frameGeometry();
  QPoint at = now.topLeft();
  // QRect::right is the last column inside, hence the + 1. On a free area 0 to 1919, an 800 wide
  // frame at 1500 moves to 1920 - 800 = 1120. The outer max lets the left edge win when the frame
  // is still too wide.
  at.setX(std::max(free.left(), std::min(at.x(), free.right() + 1 - now.width())));
  at.setY(std::max(free.top(), std::min(at.y(), free.bottom() + 1 - now.height())));
  if (at != now.topLeft()) window.move(at);
}
