#include "gui/dialog/deletedialog.h"

#include "ui_deletedialog.h"

DeleteDialog::DeleteDialog(QWidget* parent)
    : ConfirmationDialog(parent, QT_TR_NOOP("Delete photos"), QT_TR_NOOP("Delete photos"),
                         QT_TR_NOOP("Please confirm you really want to delete selected photos.")),
      m_ui(new Ui::DeleteDialog) {
  m_ui->setupUi(this);
  setWindowTitle(tr("Delete photos"));
  bind(m_ui->buttonDelete, m_ui->buttonCancel, m_ui->checkConfirmation);
}

DeleteDialog::~DeleteDialog() { delete m_ui; }

void DeleteDialog::setAll(bool all) {
  m_ui->label_2->setText(all ? tr("This will delete all photos.") : tr("This will delete the selected photos."));
  setWarningText(all ? tr("Please confirm you really want to delete all photos.")
                     : tr("Please confirm you really want to delete selected photos."));
}
