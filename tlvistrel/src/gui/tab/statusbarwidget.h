// StatusBarWidget: the strip in the corner of the main tab bar: how many
// cameras are ready (or that the grid is busy with requests), the progress of
// photo transfers between computers with a button to cancel them, and a
// one-click shoot button. Lost cameras and a shot of this computer's user
// that left cameras out (they were busy; shown until a later shot
// fires all) turn the text and the status light orange. The tick refreshes
// the camera text only when the counts, the busy state or the last shot's
// outcome moved; transfer changes refresh the bar.
//
// In the tab bar's corner it takes no more width than the tabs leave, and a
// text too long for that gives up words of its middle to "…" (the tooltip
// and the accessible name keep it whole): a message never widens the window
// nor covers a tab.
// Main thread only.
#pragma once

#include <QWidget>
#include <cstdint>

namespace Ui {
class StatusBarWidget;
}
namespace tl {
struct gridstatus_t;
struct gridshot_t;
}  // namespace tl

// The camera text for the counts and whether it takes the warning colour
// (some camera is not ready, or one is in Error).
struct statustext_t {
  QString text;
  bool warning;
};
statustext_t statusbar_camera_text(int32_t ready, int32_t present, int32_t lost, int32_t errors);
// "31 of 32 did not fire: busy" for a finished shot that left cameras out, else empty.
QString statusbar_shot_text(const tl::gridshot_t& shot);

class StatusBarWidget : public QWidget {
  Q_OBJECT

 public:
  explicit StatusBarWidget(QWidget* parent);
  ~StatusBarWidget() override;
  StatusBarWidget(const StatusBarWidget&) = delete;
  StatusBarWidget& operator=(const StatusBarWidget&) = delete;

  QSize sizeHint() const override;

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
  uint64_t m_shotSerial;  // the last finished shot looked at
  QString m_shotText;     // what it left out, until a shot fires all
};
