// ErrorDialog: the report the desktop shows when its event loop ends with an
// error: where to get support, the product and version, then the end of this
// run's log (its last ERRORDIALOG_MAX_LOG_BYTES), ready to be copied into a
// support request, with a button that opens the folder holding the log.
// Close is the default button, so Return closes it.
#pragma once

#include <QString>
#include <cstdint>

#include "gui/dialog/dialog.h"

namespace Ui {
class ErrorDialog;
}

constexpr uint64_t ERRORDIALOG_MAX_LOG_BYTES = 4ull << 20;

class ErrorDialog : public Dialog {
  Q_OBJECT

 public:
  // `logFile` empty: the program's log file.
  explicit ErrorDialog(QWidget* parent, const QString& logFile = QString());
  ~ErrorDialog() override;

 public Q_SLOTS:
  void handleBrowse();

 private:
  Ui::ErrorDialog* m_ui;
};
