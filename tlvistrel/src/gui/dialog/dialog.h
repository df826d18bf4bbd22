// Dialog: the base of the program's small dialogs: a window with a title, a
// system menu and a close button (no context-help button) and the title it
// is given. Each showing keeps it on the screen it opens on: no larger than
// the screen's free area (as far as its contents let it shrink) and moved
// inside it, so its buttons stay within reach on a laptop's screen.
#pragma once

#include <QDialog>

class Dialog : public QDialog {
  Q_OBJECT

 public:
  Dialog(QWidget* parent, const char* title);

 protected:
  void showEvent(QShowEvent* event) override;
};

// Shrinks and moves `window` into the free area of the screen it is on.
void dialog_fit_screen(QWidget& window);
