#include "gui/dialog/addnodedialog.h"

#include <QPushButton>

#include "gui/base/prompter.h"
#include "gui/base/warningcolour.h"
#include "network.h"
#include "ui_addnodedialog.h"

AddNodeDialog::AddNodeDialog(QWidget* parent) : Dialog(parent, QT_TR_NOOP("Add Node")), m_ui(new Ui::AddNodeDialog) {
  m_ui->setupUi(this);
  setWindowTitle(tr("Add Node"));
  // The line's room is kept while it is empty: the dialog does not jump.
  m_ui->labelHint->setMinimumHeight(m_ui->labelHint->fontMetrics().height());
  m_ui->labelHint->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(WARNING_COLOUR_NAME)));
  connect(m_ui->textAddress, &QLineEdit::textChanged, this, &AddNodeDialog::check);
  check();
}

AddNodeDialog::~AddNodeDialog() { delete m_ui; }

QString AddNodeDialog::address() const { return m_ui->textAddress->text().trimmed(); }

void AddNodeDialog::check() {
  const QString text = address();
  const bool ok = network_is_node_address(text.toUtf8().constData());
  m_ui->buttons->button(QDialogButtonBox::Ok)->setEnabled(ok);
  // Nothing typed yet needs no word; anything else that is no address does.
  m_ui->labelHint->setText(ok || text.isEmpty() ? QString() : tr("Not an IPv4 address (e.g. 192.168.1.20)"));
}

bool addnodedialog_ask(QWidget* parent, QString& address) {
  AddNodeDialog dialog(parent);
  if (prompter().exec(dialog) != QDialog::Accepted) return false;
  address = dialog.address();
  return true;
}
