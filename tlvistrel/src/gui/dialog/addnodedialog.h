// AddNodeDialog: asks for the address of a computer to add to the GRID by
// hand. OK stays disabled, with a line saying why, while the text is no IPv4
// address (node keys are addresses: a name would never match a sender).
#pragma once

#include <QString>

#include "gui/dialog/dialog.h"

namespace Ui {
class AddNodeDialog;
}

class AddNodeDialog : public Dialog {
  Q_OBJECT

 public:
  explicit AddNodeDialog(QWidget* parent);
  ~AddNodeDialog() override;
  AddNodeDialog(const AddNodeDialog&) = delete;
  AddNodeDialog& operator=(const AddNodeDialog&) = delete;

  // The address entered, blanks at its ends taken off.
  QString address() const;

 private:
  void check();

  Ui::AddNodeDialog* m_ui;
};

// Runs the dialog through the prompter; true with `address` set when OK
// closed it.
bool addnodedialog_ask(QWidget* parent, QString& address);
