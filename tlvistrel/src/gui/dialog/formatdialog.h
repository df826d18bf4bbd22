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

 private:
  Ui::FormatDialog* m_ui;
};
