// Dialog: the base of the program's small dialogs: a window with a title, a
// system menu and a close button (no context-help button) and the title it
// is given. It adds nothing else.
#pragma once

#include <QDialog>

class Dialog : public QDialog {
  Q_OBJECT

 public:
  Dialog(QWidget* parent, const char* title);
};
