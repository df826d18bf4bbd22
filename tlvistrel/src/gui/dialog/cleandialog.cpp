#include "gui/dialog/cleandialog.h"

#include "ui_cleandialog.h"

CleanDialog::CleanDialog(QWidget* parent)
    : ConfirmationDialog(parent, QT_TR_NOOP("Clean photo downloads"), QT_TR_NOOP("Clean photo downloads"),
                         QT_TR_NOOP("Please confirm you really want to clean affected nodes.")),
      m_ui(new Ui::CleanDialog) {
  m_ui->setupUi(this);
  setWindowTitle(tr("Clean photo downloads"));
  bind(m_ui->buttonClean, m_ui->buttonCancel, m_ui->checkConfirmation);
}

CleanDialog::~CleanDialog() { delete m_ui; }
