// DeleteDialog: the confirmation of "Delete photos" (confirmationdialog.h).
#pragma once

#include "gui/dialog/confirmationdialog.h"

namespace Ui {
class DeleteDialog;
}

class DeleteDialog : public ConfirmationDialog {
  Q_OBJECT

 public:
  explicit DeleteDialog(QWidget* parent);
  ~DeleteDialog() override;
  // What it asks about: every photo, or the selected ones; `count` of them
  // (-1: not counted).
  void setAll(bool all, int count = -1);

 private:
  Ui::DeleteDialog* m_ui;
};
