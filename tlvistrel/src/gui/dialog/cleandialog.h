// CleanDialog: the confirmation of "Clean photo downloads" (confirmationdialog.h).
// It names this computer's photo folder and what of it goes.
#pragma once

#include "gui/dialog/confirmationdialog.h"
#include "tl/core/string.h"

namespace Ui {
class CleanDialog;
}

class CleanDialog : public ConfirmationDialog {
  Q_OBJECT

 public:
  explicit CleanDialog(QWidget* parent);
  ~CleanDialog() override;
  // This computer's photo folder (the options' download path): whether it
  // goes whole (the program made it), loses only the program's photos, is
  // refused or is not there.
  void setFolder(const tl::string_t& folder);

 private:
  Ui::CleanDialog* m_ui;
};
