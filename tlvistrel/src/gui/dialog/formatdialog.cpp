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
