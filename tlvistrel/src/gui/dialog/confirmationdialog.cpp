/*
 * Locks a destructive command behind a tick box, an action button and a second warning. A derived
 * dialog builds its form and calls bind, exec then starts each showing locked, and accept asks the
 * second question before the dialog may end as accepted. confirmationdialog_ask picks the dialog
 * for a command and reduces the outcome to a bool.
 */
#include "gui/dialog/confirmationdialog.h"

#include <QAbstractButton>
#include <QCheckBox>

#include "gui/base/prompter.h"
#include "gui/dialog/cleandialog.h"
#include "gui/dialog/deletedialog.h"
#include "gui/dialog/formatdialog.h"
#include "tl/grid/grid.h"

ConfirmationDialog::ConfirmationDialog(QWidget* parent, const char* title, const char* warningTitle,
                                       const char* warningText)
    : Dialog(parent, title), m_warningTitle(tr(warningTitle)), m_warningText(tr(warningText)) {}

void ConfirmationDialog::bind(QAbstractButton* action, QAbstractButton* cancel, QCheckBox* check) {
  m_action = action;
  m_check = check;
  connect(action, &QAbstractButton::clicked, this, &ConfirmationDialog::accept);
  connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
  connect(check, &QCheckBox::toggled, action, &QWidget::setEnabled);
}

int ConfirmationDialog::exec() {
  // Unticking a box that is already clear emits no toggled, so the button is disabled directly.
  // bind must have run, as both pointers are used unchecked.
  m_action->setEnabled(false);
  m_check->setChecked(false);
  return prompter().exec(*this);
}

void ConfirmationDialog::accept() {
  if (prompter().message(this, QMessageBox::Warning, m_warningTitle, m_warningText,
                         QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) == QMessageBox::Ok)
    QDialog::accept();
  else
    QDialog::reject();
}

bool confirmationdialog_ask(guiconfirmation_t which, int count) {
  switch (which) {
    case GUICONFIRMATION_Clean: {
      CleanDialog dialog(nullptr);
      dialog.setFolder(gui_grid().options.camera.download_path, cleandialog_earlier_photos(gui_grid()));
      return dialog.exec() == QDialog::Accepted;
    }
    case GUICONFIRMATION_Delete:
    case GUICONFIRMATION_DeleteAll: {
      DeleteDialog dialog(nullptr);
      dialog.setAll(which == GUICONFIRMATION_DeleteAll, count);
      return dialog.exec() == QDialog::Accepted;
    }
    case GUICONFIRMATION_Format: {
      FormatDialog dialog(nullptr);
      dialog.setCount(count);
      return dialog.exec() == QDialog::Accepted;
    }
  }
  return false;
}
