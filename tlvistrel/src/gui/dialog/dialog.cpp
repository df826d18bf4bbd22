#include "gui/dialog/dialog.h"

Dialog::Dialog(QWidget* parent, const char* title)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setWindowTitle(title ? tr(title) : QString());
}
