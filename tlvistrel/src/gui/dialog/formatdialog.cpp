/*
 * Words the question asked before memory cards are formatted; ConfirmationDialog does the locking
 * and the asking. setCount has to run before exec.
 */
#include "gui/dialog/formatdialog.h"

#include "ui_formatdialog.h"

FormatDialog::FormatDialog(QWidget* parent)
    : ConfirmationDialog(parent, QT_TR_NOOP("Format memory card"), QT_TR_NOOP("Format memory card"),
                         QT_TR_NOOP("Please confirm you really want to format affected memory cards.")),
      m_ui(new Ui::FormatDialog) {
  m_ui->setupUi(this);
  setWindowTitle(tr("Format memory card"));
  bind(m_ui->buttonFormat, m_ui->buttonCancel, m_ui->checkConfirmation);
}

FormatDialog::~FormatDialog() { delete m_ui; }

void FormatDialog::setCount(int cameras) {
  // Without a count, the form's own label and the constructor's warning text stay in force.
  if (cameras < 0) return;
  const QString what =
      tr("the memory cards in %1").arg(QString::fromStdString(tl::count_text(uint64_t(cameras), "camera")));
  m_ui->label_2->setText(tr("This will format %1.").arg(what));
  setWarningText(tr("Please confirm you really want to format %1.").arg(what));
}
