/*
 * Puts together an error report when the dialog is constructed: support details, product and
 * version, then the end of the log as read_log_tail returns it. Without a readable log the report
 * names the path it tried and the browse button is switched off. handleBrowse opens the data
 * folder and reports a failure to the user.
 */
#include "gui/dialog/errordialog.h"

#include <QFile>

#include "appinfo.h"
#include "gui/base/prompter.h"
#include "platformhelpers.h"
#include "tl/core/context.h"
#include "ui_errordialog.h"

namespace {

// The end of the log, cut at a line start when it had to be cut; false when
// the file does not read.
bool read_log_tail(const QString& path, QString& text, bool& cut) {
  QFile file(path);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return false;
  const qint64 size = file.size();
  cut = uint64_t(size) > ERRORDIALOG_MAX_LOG_BYTES;
  // A log of 5 MiB is read from offset 1 MiB, so that at most the last 4 MiB are loaded.
  if (cut && !file.seek(size - qint64(ERRORDIALOG_MAX_LOG_BYTES))) return false;
  QByteArray bytes = file.readAll();
  if (cut) {
    // The cut may fall inside a line, or inside a multi-byte UTF-8 character, so everything up to
    // the first newline is dropped. A tail without a newline leaves an empty text, which still
    // counts as read.
    const int newline = bytes.indexOf('\n');
    bytes = newline >= 0 ? bytes.mid(newline + 1) : QByteArray();
  }
  // The log begins with a byte-order mark.
  if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
  text = QString::fromUtf8(bytes);
  return true;
}

}  // namespace

ErrorDialog::ErrorDialog(QWidget* parent, const QString& logFile)
    : Dialog(parent, QT_TR_NOOP("Error")), m_ui(new Ui::ErrorDialog) {
  const appinfo_t* info = appinfo_get();
  const QString name = info ? to_QString(info->name) : QString();
  setWindowTitle(tr("%1 Error").arg(name));
  m_ui->setupUi(this);
  m_ui->labelTitle->setText(tr("An error has caused %1 to close").arg(name));
  if (info) {
    const QString mail = to_QString(info->support_email);
    const QString site = to_QString(info->download_url);
    m_ui->label_2->setText(tr("For support with this issue, please contact support at: ") +
                           QStringLiteral("<a href=\"mailto:%1\">%1</a>").arg(mail));
    m_ui->label_3->setText(tr("The latest version is available at: ") +
                           QStringLiteral("<a href=\"%1\">%1</a>").arg(site));
  }
  m_ui->text->setPlainText(
      QStringLiteral("%1 %2 (linux x64)\n").arg(name, info ? to_QString(info->version) : QString()));
  const QString path = logFile.isEmpty() ? to_QString(tl::get_logfile()) : logFile;
  QString log;
  bool cut = false;
  if (read_log_tail(path, log, cut)) {
    // The shift by 20 turns bytes into MiB: 4194304 becomes 4.
    if (cut)
      m_ui->text->appendPlainText(
          tr("(the log's last %1 MiB; the whole log is in its file)").arg(ERRORDIALOG_MAX_LOG_BYTES >> 20));
    m_ui->text->appendPlainText(log);
  } else {
    m_ui->buttonBrowse->setEnabled(false);
    m_ui->text->appendPlainText(tr("Log file does not exist: "));
    m_ui->text->appendPlainText(path);
  }
  connect(m_ui->buttonClose, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_ui->buttonBrowse, &QPushButton::clicked, this, &ErrorDialog::handleBrowse);
}

ErrorDialog::~ErrorDialog() { delete m_ui; }

void ErrorDialog::handleBrowse() {
  QString why;
  if (!launch_browser(tl::get_datadir(), &why)) prompter_open_failed(this, why);
}
