// CleanDialog: the confirmation of "Clean photo downloads" (confirmationdialog.h).
#pragma once

#include "gui/dialog/confirmationdialog.h"

namespace Ui {
class CleanDialog;
}

class CleanDialog : public ConfirmationDialog {
  Q_OBJECT

 public:
  explicit CleanDialog(QWidget* parent);
  ~CleanDialog() override;

 private:
  Ui::CleanDialog* m_ui;
};
