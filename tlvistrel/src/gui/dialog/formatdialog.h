// FormatDialog: the confirmation of "Format memory card" (confirmationdialog.h).
#pragma once

#include "gui/dialog/confirmationdialog.h"

namespace Ui {
class FormatDialog;
}

class FormatDialog : public ConfirmationDialog {
  Q_OBJECT

 public:
  explicit FormatDialog(QWidget* parent);
  ~FormatDialog() override;
  // How many cameras' cards it is about (-1: not counted).
  void setCount(int cameras);

 private:
  Ui::FormatDialog* m_ui;
};
