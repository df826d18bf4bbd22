// DisplayDialog: an extra top-level window holding one more GPU display (a
// DisplayWidget with its own scene, options and command object), for a
// second monitor or a client-facing screen. F2 toggles full screen and Esc
// leaves it; both actions sit on the dialog, and the GPU window, which takes
// the keys for its scene, hands them back as shortcuts. Closing deletes the
// display widget first, so its GPU view and scene go at once. Main thread only.
#pragma once

#include <QDialog>
#include <QPointer>

namespace Ui {
class DisplayDialog;
}
class DisplayWidget;

class DisplayDialog : public QDialog {
  Q_OBJECT

 public:
  explicit DisplayDialog(QWidget* parent = nullptr);
  ~DisplayDialog() override;
  DisplayDialog(const DisplayDialog&) = delete;
  DisplayDialog& operator=(const DisplayDialog&) = delete;

  // Null once the window was closed.
  DisplayWidget* displayWidget() const;

 public Q_SLOTS:
  void exitFullScreen();
  void toggleFullScreen();
  void handleResetLayout();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  Ui::DisplayDialog* m_ui;
  QPointer<DisplayWidget> m_display;
};
