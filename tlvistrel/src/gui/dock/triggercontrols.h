// TriggerControls: the "Trigger Controls" panel: the shutter button of the
// selected cameras (off, half, full, and a whole press and release) and their
// power zoom (one step wide or tele, or a position 0-100), each through the
// app-wide Actions on its camera selection. The controls are enabled from the
// anchor camera's abilities; refreshing them never sends a request.
//
// The zoom slider sends one position when it is let go (or for each key
// step), not every position it passes on the way. Main thread only.
#pragma once

#include <QWidget>
#include <cstdint>

namespace tl {
struct grid_t;
struct gridcamera_t;
}  // namespace tl
class QLabel;
namespace Ui {
class TriggerControls;
}  // namespace Ui

class TriggerControls : public QWidget {
  Q_OBJECT

 public:
  // The camera update bits that change what the panel shows: Status,
  // ShutterButton and PowerZoom.
  static constexpr uint32_t REFRESH_MASK = 0xc00008;

  explicit TriggerControls(QWidget* parent = nullptr);
  ~TriggerControls() override;

  void cameraAdded(tl::gridcamera_t* camera);
  void cameraUpdated(tl::gridcamera_t* camera, uint32_t flags);

 public Q_SLOTS:
  void updateControls();

 private:
  Ui::TriggerControls* m_ui;
  QLabel* m_why;  // why every control is greyed, shown only then
};
