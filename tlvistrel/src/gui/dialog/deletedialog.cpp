/*
 * Words the question asked before photos are deleted, while ConfirmationDialog does the locking
 * and the asking. setAll has to run before exec and puts the same subject into the form and the
 * second warning, so the two agree.
 */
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

void DeleteDialog::setAll(bool all, int count) {
  if (count < 0) {
    m_ui->label_2->setText(all ? tr("This will delete all photos.") : tr("This will delete the selected photos."));
    setWarningText(all ? tr("Please confirm you really want to delete all photos.")
                       : tr("Please confirm you really want to delete selected photos."));
    return;
  }
  // The number the command acts on, so a slip of the selection shows.
  const QString photos = QString::fromStdString(tl::count_text(uint64_t(count), "photo"));
  // A count of 1 has its own wording for the singular. With all false, a count of 3 gives "the 3
  // selected photos".
  const QString what = all ? (count == 1 ? tr("the only photo") : tr("all %1").arg(photos))
                           : (count == 1 ? tr("the selected photo") : tr("the %1 selected photos").arg(count));
  m_ui->label_2->setText(tr("This will delete %1.").arg(what));
  setWarningText(tr("Please confirm you really want to delete %1.").arg(what));
}
