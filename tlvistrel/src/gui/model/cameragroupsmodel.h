// CameraGroupsModel: the camera group names in use, for group pickers: the
// distinct non-empty groups of the grid's cameras in the order they first
// occur in the camera list, compared exactly (a and A are two groups).
//
// The list is rebuilt when the grid says the groups changed; an identical
// list leaves the model untouched (no reset). It observes the grid the views
// act on (gui_grid) from construction to destruction. Main thread only.
#pragma once

#include <QStringListModel>

namespace tl {
struct grid_t;
}

class CameraGroupsModel : public QStringListModel {
  Q_OBJECT

 public:
  explicit CameraGroupsModel(QObject* parent = nullptr);
  ~CameraGroupsModel() override;
  CameraGroupsModel(const CameraGroupsModel&) = delete;
  CameraGroupsModel& operator=(const CameraGroupsModel&) = delete;

 public Q_SLOTS:
  void cameraGroupsUpdated();

 private:
  tl::grid_t* m_grid;  // the one it hears of (gui_grid_signals)
};
