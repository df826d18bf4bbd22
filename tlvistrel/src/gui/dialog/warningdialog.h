// WarningDialog: the popup that tells the user a camera's connection was
// lost. While shown it beeps every 3 s until the user closes it; Close takes
// "Do not show this warning again" into the option showCameraLostPopup (the
// live record only: the next save writes it), Escape and the window's close
// button leave the option alone. A loss while it is open restarts the beep
// and keeps what the user ticked. Below the texts a line names the lost
// cameras (their count and up to five names), kept up to date while it is
// shown; the popup grows to show the whole line, and closes (as Close does)
// once every camera it named is back. The application object holds one.
// Main thread only.
#pragma once

#include <QTimer>

#include "gui/dialog/dialog.h"

namespace Ui {
class WarningDialog;
}
class CameraGridModel;
namespace tl {
struct grid_t;
}

// "12 cameras lost: A, B, C, D, E and 7 more"; empty when none is lost. With
// the camera model the names are its labels, so identical bodies differ by
// the tail of their serial as in the camera lists. A name's blanks are
// non-breaking: the line wraps between names only.
QString warningdialog_lost_text(const tl::grid_t& grid, const CameraGridModel* labels = nullptr);

class WarningDialog : public Dialog {
  Q_OBJECT

 public:
  explicit WarningDialog(QWidget* parent);
  ~WarningDialog() override;
  WarningDialog(const WarningDialog&) = delete;
  WarningDialog& operator=(const WarningDialog&) = delete;

  const QTimer& beepTimer() const { return m_timer; }
  // Test seam: the beep interval in milliseconds (3000 by default).
  static void setBeepInterval(int ms);

 public Q_SLOTS:
  virtual void show();
  void accept() override;
  void reject() override;

 private:
  void updateLostLine();
  void fitText();

  Ui::WarningDialog* m_ui;
  QTimer m_timer;
};
