// StatusBarWidget: the strip in the corner of the main tab bar: how many
// cameras are ready (or that the grid is busy with requests), the progress of
// photo transfers between computers with a button to cancel them, and a
// one-click shoot button. The tick refreshes the camera text only when the
// counts or the busy state moved; transfer changes refresh the bar.
// Main thread only.
#pragma once

#include <QWidget>
#include <cstdint>

namespace Ui {
class StatusBarWidget;
}
namespace tl {
struct gridstatus_t;
}

// The camera text for the counts and whether it takes the warning colour
// (some camera is not ready, or one is in Error).
struct statustext_t {
  QString text;
  bool warning;
};
statustext_t statusbar_camera_text(int32_t ready, int32_t present, int32_t lost, int32_t errors);

class StatusBarWidget : public QWidget {
  Q_OBJECT

 public:
  explicit StatusBarWidget(QWidget* parent);
  ~StatusBarWidget() override;
  StatusBarWidget(const StatusBarWidget&) = delete;
  StatusBarWidget& operator=(const StatusBarWidget&) = delete;

 public Q_SLOTS:
  virtual void updateStatus();
  virtual void updateTransfers();

 private:
  Ui::StatusBarWidget* m_ui;
  bool m_busy;
  int32_t m_ready;
  int32_t m_present;
  int32_t m_lost;
  int32_t m_errors;
};
