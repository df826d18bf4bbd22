/*
 * Fills the About box once, at construction, from the application info record.
 */
#include "gui/dialog/aboutdialog.h"

#include <QPixmap>

#include "appinfo.h"
#include "platformhelpers.h"
#include "ui_aboutdialog.h"

AboutDialog::AboutDialog(QWidget* parent) : Dialog(parent, QT_TR_NOOP("About")), m_ui(new Ui::AboutDialog) {
  const appinfo_t* info = appinfo_get();
  const QString name = info ? to_QString(info->name) : QString();
  setWindowTitle(tr("About %1").arg(name));
  m_ui->setupUi(this);
  // Without a record the labels keep what setupUi() gave them, and the reads below would
  // dereference null.
  if (!info) return;
  m_ui->label_Version->setText(to_QString(info->version));
  m_ui->label_AboutText->setText(to_QString(info->about_text));
  m_ui->label_Logo->setPixmap(QPixmap(to_QString(info->about_logo)));
  const QString site = to_QString(info->support_url);
  // One arg() call replaces both %1 marks, so the address serves as link target and visible text.
  m_ui->label_SupportWebsite->setText(QStringLiteral("<A href=\"%1\">%1</A>").arg(site));
}

AboutDialog::~AboutDialog() { delete m_ui; }

void AboutDialog::show() { Dialog::show(); }
