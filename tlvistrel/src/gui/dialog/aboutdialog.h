// AboutDialog: the Help menu's About box: the product logo, the version, the
// about text and the support website link, closed with OK (the default
// button, so Return closes it).
#pragma once

#include "gui/dialog/dialog.h"

namespace Ui {
class AboutDialog;
}

class AboutDialog : public Dialog {
  Q_OBJECT

 public:
  explicit AboutDialog(QWidget* parent);
  ~AboutDialog() override;

 public Q_SLOTS:
  void show();

 private:
  Ui::AboutDialog* m_ui;
};
